#pragma once

#include "platform/FileDescriptor.h"

#include <boost/noncopyable.hpp>

#include <chrono>

// A wait of one thread that ends when a descriptor becomes readable, when another thread wakes it,
// or when its time is up, whichever comes first. Owns the descriptor (an eventfd) that carries the
// wake-ups; a wake-up given while nobody waits ends the next wait at once.
class CWakeableWait : boost::noncopyable {
public:
    // Throws std::system_error when the eventfd cannot be made.
    CWakeableWait();

    // Waits for at most the timeout; iFd below 0 means none to watch.
    void Wait(int iFd, std::chrono::milliseconds timeout);

    // Ends the wait in progress or the next one. Callable from any thread.
    void Wake() const;

private:
    CFileDescriptor m_event;
};
