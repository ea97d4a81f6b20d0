/*
 * Runs posted jobs and idle passes in turn on one thread. Post and Stop change the queue and the
 * stop flag under the mutex and then wake the wait, while Loop gives up the mutex whenever it
 * works or waits. Jobs go first: an idle pass starts once the queue is empty.
 */
#include "app/IntakeThread.h"

#include "log/LogMessage.h"
#include "platform/ThreadStart.h"

#include <exception>
#include <utility>

CIntakeThread::CIntakeThread(IdleWork idle) : m_idle(std::move(idle)) {}

CIntakeThread::~CIntakeThread() {
    Stop();
}

void CIntakeThread::Start() {
    const std::lock_guard lock(m_mutex);
    m_bStopping = false;
    m_thread = StartThread("imports", &CIntakeThread::Loop, this);
}

void CIntakeThread::Post(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        m_aJob.push_back(std::move(job));
    }
    m_wait.Wake();
}

void CIntakeThread::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_aJob.clear();
    }
    m_wait.Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CIntakeThread::Loop() {
    std::unique_lock lock(m_mutex);
    while (!m_bStopping) {
        if (!m_aJob.empty()) {
            // The job leaves the queue under the lock but runs without it, so it may call Post
            // itself.
            const Job job = std::move(m_aJob.front());
            m_aJob.pop_front();
            lock.unlock();
            RunLoggingFailures("a command", job);
            lock.lock();
            continue;
        }
        lock.unlock();
        // If the idle work throws, these defaults stand: no descriptor and a wait of 100 ms.
        CIdleWait wait;
        RunLoggingFailures("an intake pass", [this, &wait] { wait = m_idle(); });
        lock.lock();
        if (m_bStopping || !m_aJob.empty()) {
            continue;
        }
        // A job posted from here on wakes the wait up.
        lock.unlock();
        m_wait.Wait(wait.iFd, wait.timeout);
        lock.lock();
    }
}

void RunLoggingFailures(const char* sWhat, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        LogMessage(ELogLevel::Error, std::string("exception in ") + sWhat + ": " + e.what());
    } catch (...) {
        LogMessage(ELogLevel::Error, std::string("exception in ") + sWhat);
    }
}
