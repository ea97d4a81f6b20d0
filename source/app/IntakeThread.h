#pragma once

#include "platform/WakeableWait.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// How long the intake may wait before its next idle pass, and the descriptor whose readiness
// ends the wait sooner (the drop folder's watch; below 0 for none).
struct CIdleWait {
    int iFd = -1;
    std::chrono::milliseconds timeout{100};
};

// A thread of its own for the intake, so that no window, dialog or menu ever holds it up: runs the
// jobs posted to it one at a time in the order posted, and between jobs the idle work, which says
// how long the thread may wait for the next pass and what ends that wait sooner. A failure that
// escapes a job or the idle work is logged and the thread goes on. Its owner starts and stops it;
// work is never run twice at once.
class CIntakeThread : boost::noncopyable {
public:
    using Job = std::function<void()>;
    using IdleWork = std::function<CIdleWait()>;

    explicit CIntakeThread(IdleWork idle);
    ~CIntakeThread();

    // Throws CThreadStartError when the thread cannot be started.
    void Start();
    bool IsRunning() const { return m_thread.joinable(); }

    // Runs the job after the work in progress.
    void Post(Job job);

    // Lets the work in progress end, drops the jobs not started yet and joins the thread.
    void Stop();

private:
    void Loop();

    IdleWork m_idle;
    std::mutex m_mutex; // guards m_aJob and m_bStopping
    CWakeableWait m_wait;
    std::deque<Job> m_aJob;
    bool m_bStopping = false;
    std::thread m_thread;
};

// Runs the work and logs a failure that escapes it as an error naming sWhat: where the event loop
// or the intake thread calls in, so that the server goes on.
void RunLoggingFailures(const char* sWhat, const std::function<void()>& work);
