#pragma once

#include "FileDescriptor.h"

#include <boost/noncopyable.hpp>

// Turns SIGTERM and SIGINT into a readable descriptor (a self-pipe), so the event loop can end
// cleanly instead of the process dying in the middle of a write. One instance at a time; the
// destructor restores the default handlers.
class CTerminationSignals : boost::noncopyable {
public:
    CTerminationSignals();
    ~CTerminationSignals();

    // Becomes readable when a termination signal has arrived.
    int ReadFd() const { return m_readEnd.Get(); }
    // Takes the pending signal bytes out of the pipe.
    void Drain() const;

private:
    CFileDescriptor m_readEnd;
    CFileDescriptor m_writeEnd;
};
