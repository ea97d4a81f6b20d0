#pragma once

#include "platform/FileIdentity.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The files of the drop folder whose import is put off although they are complete, by the name
// they were delivered under: a failed import is tried again soon, then less often (at most once a
// minute) while the file stays as it was, and at once when it changed; a file that changed while
// it was imported waits until it has stayed unchanged for the settle time.
class CImportRetries {
public:
    using Clock = std::chrono::system_clock;

    // Takes in what a pass sees of the file and says when its import may be tried next: nullopt
    // for now, or the time to look again.
    std::optional<Clock::time_point> Observe(const std::string& sName,
                                             const std::optional<CFileIdentity>& identity,
                                             Clock::time_point now);

    // True when the file's last import failed and it has not changed since: trying it again most
    // likely repeats that failure.
    bool IsRetry(const std::string& sName, const std::optional<CFileIdentity>& identity) const;

    // The file failed to import for sReason. True when that is news: not the failure this same
    // file had at its last try.
    bool Failed(const std::string& sName, const std::optional<CFileIdentity>& identity,
                const std::string& sReason, Clock::time_point now);

    // The file changed while it was imported; it waits until it is left alone.
    void Changed(const std::string& sName, const std::optional<CFileIdentity>& identity,
                 Clock::time_point now);

    // The file was imported, or is gone: nothing is put off any more.
    void Forget(const std::string& sName);
    // Forgets every file but the names listed.
    void ForgetAllBut(const std::vector<std::string>& asName);

private:
    struct SRecord {
        std::optional<CFileIdentity> identity;
        Clock::time_point due;
        bool bChanging = false; // true: changed while imported; false: failed
        std::string sReason;    // of the last failure
        int iFailures = 0;
    };

    std::map<std::string, SRecord> m_mapRecord;
};
