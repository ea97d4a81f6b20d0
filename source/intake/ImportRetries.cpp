/*
 * Keeps one record per put-off file, either failed or still changing, and compares the identity
 * stored there with the one a pass sees. Observe only answers whether to wait; a record whose time
 * has come stays until Failed, Changed or a Forget call replaces or removes it, which lets the
 * failure count grow.
 */
#include "intake/ImportRetries.h"

#include "intake/RetryDelay.h"
#include "platform/FolderWatch.h"

#include <algorithm>
#include <set>

std::optional<CImportRetries::Clock::time_point>
CImportRetries::Observe(const std::string& sName, const std::optional<CFileIdentity>& identity,
                        Clock::time_point now) {
    const auto it = m_mapRecord.find(sName);
    if (it == m_mapRecord.end()) {
        return std::nullopt;
    }
    SRecord& record = it->second;
    // A new identity means opposite things: it frees a failed file at once, but makes a changing
    // one wait again.
    if (record.identity != identity) {
        if (!record.bChanging) {
            // A new delivery, or the file was mended: no reason to wait.
            return std::nullopt;
        }
        // Still being written: the settle time starts again.
        record.identity = identity;
        record.due = now + CFolderWatch::kSettleTime;
    }
    if (record.due <= now) {
        return std::nullopt;
    }
    return record.due;
}

bool CImportRetries::IsRetry(const std::string& sName,
                             const std::optional<CFileIdentity>& identity) const {
    const auto it = m_mapRecord.find(sName);
    return it != m_mapRecord.end() && !it->second.bChanging && it->second.identity == identity;
}

bool CImportRetries::Failed(const std::string& sName, const std::optional<CFileIdentity>& identity,
                            const std::string& sReason, Clock::time_point now) {
    // Worked out before the record is overwritten below. A different identity or reason restarts
    // the count at 1, so a file that failed four times for one reason waits 2 seconds again after
    // failing for another.
    const bool bRepeat = IsRetry(sName, identity) && m_mapRecord[sName].sReason == sReason;
    SRecord& record = m_mapRecord[sName];
    record.iFailures = bRepeat ? record.iFailures + 1 : 1;
    record.identity = identity;
    record.bChanging = false;
    record.sReason = sReason;
    record.due = now + RetryDelay(record.iFailures);
    return !bRepeat;
}

void CImportRetries::Changed(const std::string& sName, const std::optional<CFileIdentity>& identity,
                             Clock::time_point now) {
    m_mapRecord[sName] = SRecord{identity, now + CFolderWatch::kSettleTime, true, {}, 0};
}

void CImportRetries::Forget(const std::string& sName) {
    m_mapRecord.erase(sName);
}

void CImportRetries::ForgetAllBut(const std::vector<std::string>& asName) {
    const std::set<std::string> setKept(asName.begin(), asName.end());
    // The set keeps each lookup cheap however many names the folder holds.
    std::erase_if(m_mapRecord,
                  [&setKept](const auto& entry) { return !setKept.contains(entry.first); });
}
