#pragma once

#include "log/LogMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Catches the lines the message log writes while the object lives, from every thread, as an
// operator of a headless server sees them on standard error.
class CLogCapture : public ILogSink {
public:
    CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // The lines written so far, without line ends.
    std::vector<std::string> Lines() const;
    // The levels of those lines.
    std::vector<ELogLevel> Levels() const;
    // True when some line starts with the prefix.
    bool HasLineStartingWith(const std::string& sPrefix) const;
    // Waits until a line starting with the prefix was written, by any thread; false when none
    // came within a minute, so a failing test ends.
    bool WaitForLineStartingWith(const std::string& sPrefix) const;

    // What the server said it was busy with, in order, each with its share done when known.
    std::vector<std::pair<std::string, std::optional<int>>> Activities() const;

    void Write(ELogLevel eLevel, const std::string& sLine) override;
    bool SeesDebugOutput() const override { return true; }
    void ShowActivity(const std::string& sActivity, std::optional<int> iPercent) override;

private:
    bool HasLineStartingWithLocked(const std::string& sPrefix) const;

    mutable std::mutex m_mutex; // guards the lines and levels
    mutable std::condition_variable m_written;
    std::vector<std::string> m_asLine;
    std::vector<ELogLevel> m_aLevel;
    std::vector<std::pair<std::string, std::optional<int>>> m_aActivity;
    CLogSinkRegistration m_registration; // last: registered once the rest is made
};

// Whether the log lines are the expected ones, in order: each line as given, or, for a pattern
// ending in "*", starting with what comes before the "*" (for a temporary file's name or a
// program's message).
testing::AssertionResult LinesMatch(const std::vector<std::string>& asLine,
                                    const std::vector<std::string>& asPattern);
