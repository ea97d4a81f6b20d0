#pragma once

#include <boost/noncopyable.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for the intake, so that no window, dialog or menu ever holds it up: runs the
// jobs posted to it one at a time in the order posted, and between jobs the idle work, about every
// kIdlePause while there is no job. A failure that escapes a job or the idle work is logged and the
// thread goes on. Its owner starts and stops it; work is never run twice at once.
class CIntakeThread : boost::noncopyable {
public:
    using Job = std::function<void()>;

    static constexpr std::chrono::milliseconds kIdlePause{100};

    explicit CIntakeThread(Job idle);
    ~CIntakeThread();

    void Start();
    bool IsRunning() const { return m_thread.joinable(); }

    // Runs the job after the work in progress.
    void Post(Job job);

    // Lets the work in progress end, drops the jobs not started yet and joins the thread.
    void Stop();

private:
    void Loop();

    Job m_idle;
    std::mutex m_mutex; // guards m_aJob and m_bStopping
    std::condition_variable m_wake;
    std::deque<Job> m_aJob;
    bool m_bStopping = false;
    std::thread m_thread;
};

// Runs the work and logs a failure that escapes it as an error naming sWhat: where the event loop
// or the intake thread calls in, so that the server goes on.
void RunLoggingFailures(const char* sWhat, const std::function<void()>& work);
