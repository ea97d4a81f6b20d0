#pragma once

#include "platform/FileDescriptor.h"

#include <boost/noncopyable.hpp>

// What arrived since the last look.
struct CPendingSignals {
    bool bTerminate = false; // SIGTERM or SIGINT: end the event loop
    bool bReload = false;    // SIGHUP: read the settings file again
};

// Turns SIGTERM, SIGINT and SIGHUP into a readable descriptor (a self-pipe), so the event loop can
// act on them at a quiet moment instead of the process dying in the middle of a write. One
// instance at a time; the destructor restores the default handlers.
class CServerSignals : boost::noncopyable {
public:
    CServerSignals();
    ~CServerSignals();

    // Becomes readable when a signal has arrived.
    int ReadFd() const { return m_readEnd.Get(); }
    // Takes the pending signals out of the pipe.
    CPendingSignals Drain() const;

private:
    CFileDescriptor m_readEnd;
    CFileDescriptor m_writeEnd;
};
