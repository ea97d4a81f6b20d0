#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// Tells a shell that has stopped making progress from one that is busy: progress is reading
// further into the file or writing anything. A shell quiet for kQuietWarning is to be named once
// (again after it moved on and fell quiet anew); one quiet for kQuietLimit is to be ended.
class CShellProgress {
public:
    using Clock = std::chrono::system_clock;

    static constexpr std::chrono::seconds kQuietWarning{30};
    static constexpr std::chrono::minutes kQuietLimit{5};

    enum class EVerdict {
        Going,   // nothing to do
        Quiet,   // quiet for kQuietWarning: say so, once
        Stalled, // quiet for kQuietLimit: end it
    };

    explicit CShellProgress(Clock::time_point start) : m_lastProgress(start) {}

    // Takes what the shell has done by the time now: how far it has read into the file (none
    // when it does not hold the file open) and how many bytes it has written.
    EVerdict Observe(Clock::time_point now, std::optional<long long> iOffset, std::size_t nWritten);

private:
    Clock::time_point m_lastProgress;
    std::optional<long long> m_iOffset;
    std::size_t m_nWritten = 0;
    bool m_bToldQuiet = false;
};
