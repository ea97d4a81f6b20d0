#pragma once

#include <chrono>
#include <functional>

// A clock that a test moves on by hand, starting at the real time, so that file times and the
// clock agree. Hand Function() to what takes a clock; the clock must outlive it.
class CTestClock {
public:
    using Clock = std::chrono::system_clock;

    Clock::time_point Now() const { return m_now; }
    void Advance(Clock::duration duration) { m_now += duration; }
    std::function<Clock::time_point()> Function() {
        return [this] { return m_now; };
    }

private:
    Clock::time_point m_now = Clock::now();
};
