/*
 * Finds databases by the journals beside them, keeps those whose journal is hot, and lets SQLite
 * roll each back by opening and reading it. A database that fails is logged and the rest are still
 * handled.
 */
#include "database/UnfinishedWrites.h"

#include "log/LogMessage.h"
#include "platform/HotJournal.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The databases of the folder that have a journal beside them.
std::vector<std::string> DatabasesWithJournals(const std::string& sFolder) {
    // The journal path of an empty name is the bare suffix.
    const std::string sSuffix = JournalPathOf("");
    std::vector<std::string> asPath;
    std::error_code error;
    for (std::filesystem::directory_iterator itEntry(sFolder, error), itEnd;
         !error && itEntry != itEnd; itEntry.increment(error)) {
        const std::string sName = itEntry->path().filename().string();
        // A file named just like the suffix is passed over, as no database name would remain.
        if (sName.size() > sSuffix.size() && sName.ends_with(sSuffix)) {
            asPath.push_back(sFolder + "/" + sName.substr(0, sName.size() - sSuffix.size()));
        }
    }
    // The list is complete before a database is opened, because a rollback can delete journals
    // from the folder being listed. A folder that cannot be read gives an empty list.
    return asPath;
}

} // namespace

void RollBackUnfinishedWrites(const std::string& sDatabaseFolder, int iBusyTimeoutMilliseconds) {
    for (const std::string& sPath : DatabasesWithJournals(sDatabaseFolder)) {
        if (!HasHotJournal(sPath)) {
            continue;
        }
        const std::string sName = std::filesystem::path(sPath).filename().string();
        try {
            sqlite::connection conn(sPath);
            conn.busy_timeout(iBusyTimeoutMilliseconds);
            sqlite::query q_select(conn, "SELECT count(*) FROM sqlite_schema");
            // The rollback happens here, at the first read, not when the connection is opened; a
            // lock held beyond the busy timeout makes it throw.
            q_select.step();
        } catch (const std::exception& e) {
            LogMessage(ELogLevel::Error, "could not roll back the write that did not finish in " +
                                             sName + ": " + e.what());
            continue;
        }
        LogMessage(ELogLevel::Warning, "rolled back an import that did not finish in " + sName);
    }
}
