/*
 * Records what the message log writes and gives tests ways to read it back, wait for a line or
 * compare it with patterns. Writers append under one mutex and the readers take the same mutex and
 * return copies, so a test may look while other threads still log.
 */
#include "LogCapture.h"

#include <algorithm>

CLogCapture::CLogCapture() : m_registration(*this) {}

void CLogCapture::Write(ELogLevel eLevel, const std::string& sLine) {
    {
        // Line and level are added under one lock, so entry i of Levels() belongs to entry i of
        // Lines().
        const std::lock_guard lock(m_mutex);
        m_asLine.push_back(sLine);
        m_aLevel.push_back(eLevel);
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    m_written.notify_all();
}

void CLogCapture::ShowActivity(const std::string& sActivity, std::optional<int> iPercent) {
    const std::lock_guard lock(m_mutex);
    m_aActivity.emplace_back(sActivity, iPercent);
}

std::vector<std::pair<std::string, std::optional<int>>> CLogCapture::Activities() const {
    const std::lock_guard lock(m_mutex);
    return m_aActivity;
}

std::vector<std::string> CLogCapture::Lines() const {
    const std::lock_guard lock(m_mutex);
    return m_asLine;
}

std::vector<ELogLevel> CLogCapture::Levels() const {
    const std::lock_guard lock(m_mutex);
    return m_aLevel;
}

bool CLogCapture::HasLineStartingWith(const std::string& sPrefix) const {
    const std::lock_guard lock(m_mutex);
    return HasLineStartingWithLocked(sPrefix);
}

bool CLogCapture::WaitForLineStartingWith(const std::string& sPrefix) const {
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first sleep, so a line written earlier counts at once.
    return m_written.wait_for(lock, std::chrono::minutes(1),
                              [&] { return HasLineStartingWithLocked(sPrefix); });
}

// The caller must hold m_mutex: locking it again here would deadlock.
bool CLogCapture::HasLineStartingWithLocked(const std::string& sPrefix) const {
    return std::any_of(m_asLine.begin(), m_asLine.end(),
                       [&sPrefix](const std::string& sLine) { return sLine.starts_with(sPrefix); });
}

testing::AssertionResult LinesMatch(const std::vector<std::string>& asLine,
                                    const std::vector<std::string>& asPattern) {
    // Unequal counts skip the loop, which keeps asPattern[iLine] in range.
    bool bMatch = asLine.size() == asPattern.size();
    for (std::size_t iLine = 0; bMatch && iLine < asLine.size(); ++iLine) {
        const std::string& sPattern = asPattern[iLine];
        // "saved *" takes "saved a.txt"; a lone "*" takes any line.
        bMatch = sPattern.ends_with('*')
                     ? asLine[iLine].starts_with(sPattern.substr(0, sPattern.size() - 1))
                     : asLine[iLine] == sPattern;
    }
    if (bMatch) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "lines " << testing::PrintToString(asLine)
                                       << "\n do not match " << testing::PrintToString(asPattern);
}
