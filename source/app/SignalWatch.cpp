/*
 * Turns signals into stop requests and callbacks on one thread, which sleeps until a signal, the
 * destructor or an hourly time-out wakes it.
 */
#include "app/SignalWatch.h"

#include "platform/ThreadStart.h"

#include <chrono>
#include <utility>

CSignalWatch::CSignalWatch(std::stop_source stop, std::function<void()> onTerminate,
                           std::function<void()> onReload)
    : m_stop(std::move(stop)), m_onTerminate(std::move(onTerminate)),
      m_onReload(std::move(onReload)),
      m_thread(StartThread("watches for signals", &CSignalWatch::Loop, this)) {}

CSignalWatch::~CSignalWatch() {
    // Set before the wake, so that the woken loop sees it and ends.
    m_bEnding = true;
    m_wait.Wake();
    m_thread.join();
}

void CSignalWatch::Loop() {
    while (!m_bEnding) {
        m_wait.Wait(m_signals.ReadFd(), std::chrono::hours(1));
        const CPendingSignals pending = m_signals.Drain();
        if (pending.bTerminate) {
            // Requested first, so that onTerminate already finds the stop set.
            m_stop.request_stop();
            m_onTerminate();
        }
        if (pending.bReload) {
            m_onReload();
        }
    }
}
