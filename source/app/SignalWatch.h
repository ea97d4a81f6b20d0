#pragma once

#include "platform/ServerSignals.h"
#include "platform/WakeableWait.h"

#include <boost/noncopyable.hpp>

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

// Takes in SIGTERM, SIGINT and SIGHUP on a thread of its own, so that a signal is acted on at once
// whatever the other threads do, also during start-up, before any event loop runs: SIGTERM and
// SIGINT request stop on the stop source, which ends a running shell and stops every pass at its
// next step, then call onTerminate; SIGHUP calls onReload. The callbacks run on the watch's
// thread. Owns the signal handlers (CServerSignals) and the thread; the destructor ends both.
// Throws CThreadStartError when the thread cannot be started, std::system_error when the handlers
// cannot be set up.
class CSignalWatch : boost::noncopyable {
public:
    CSignalWatch(std::stop_source stop, std::function<void()> onTerminate,
                 std::function<void()> onReload);
    ~CSignalWatch();

private:
    void Loop();

    const CServerSignals m_signals;
    std::stop_source m_stop;
    std::function<void()> m_onTerminate;
    std::function<void()> m_onReload;
    CWakeableWait m_wait;
    std::atomic<bool> m_bEnding = false;
    std::thread m_thread; // last: runs once everything else is there
};
