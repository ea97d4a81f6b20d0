#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Catches what the message log writes to standard error while the object lives. Every log line
// reaches standard error, so this sees exactly what an operator of a headless server sees.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // The lines written so far, without line ends.
    std::vector<std::string> Lines() const;
    // True when some line starts with the prefix.
    bool HasLineStartingWith(const std::string& sPrefix) const;

private:
    int m_iSavedStderr = -1;
    std::string m_sFilePath;
};

// Whether the log lines are the expected ones, in order: each line as given, or, for a pattern
// ending in "*", starting with what comes before the "*" (for a temporary file's name or a
// program's message).
testing::AssertionResult LinesMatch(const std::vector<std::string>& asLine,
                                    const std::vector<std::string>& asPattern);
