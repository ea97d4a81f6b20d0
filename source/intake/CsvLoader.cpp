#include "intake/CsvLoader.h"

#include "database/Database.h"
#include "database/ImportLeftovers.h"
#include "database/ResolveFolder.h"
#include "intake/ClaimedFile.h"
#include "log/LogMessage.h"
#include "platform/OpenWriters.h"
#include "snapshots/Snapshots.h"

#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace {

std::string WatchFailure(const char* sFormat, const std::system_error& e,
                         const std::string& sFolderPath) {
    return (boost::format(sFormat) % e.code().value() % sFolderPath).str();
}

// Logs why the import of the file did not start, and returns that reason.
std::string RefuseImport(const std::string& sReason, const std::string& sFullFilePath,
                         const CDatabaseCsvDatabaseName& csvDatabaseName) {
    LogMessage(ELogLevel::Error, sReason);
    LogMessage(ELogLevel::Error, "unable to import csv file: " + sFullFilePath +
                                     " database: " + csvDatabaseName.database_name);
    return sReason;
}

} // namespace

CCsvLoader::CCsvLoader(const std::string& sFolderPath, std::shared_ptr<CDatabase> pDatabase,
                       ClockFunction clock, std::stop_token stop,
                       std::shared_ptr<const CSnapshots> pSnapshots)
    : m_pDatabase(std::move(pDatabase)), m_pSnapshots(std::move(pSnapshots)),
      m_sFolderPath(ResolveFolder(sFolderPath, "CCsvLoader")), m_clock(std::move(clock)),
      m_stop(std::move(stop)), m_mapping(m_pDatabase, m_clock()) {
    RemoveImportLeftovers();
    ReturnClaimedFiles();
    // The watch starts before the first pass, so a file that arrives during that pass is seen by
    // the next poll.
    StartWatch(true, m_clock());
    LoadCsvFiles();
}

bool CCsvLoader::PollDropFolder() {
    const auto now = m_clock();
    // A file the old mapping did not know may be known now.
    const bool bRoutingChanged = m_mapping.Refresh(now);
    if (!m_watch) {
        if (now < m_nextWatchAttempt || !StartWatch(false, now)) {
            return false;
        }
        LogMessage(ELogLevel::Info, "CCsvLoader watches dir:[" + m_sFolderPath + "] again");
        return LoadCsvFiles();
    }
    bool bLook = bRoutingChanged;
    try {
        bLook = m_watch->Poll(now) || bLook;
    } catch (const std::system_error& e) {
        // What changed is unknown: the pass looks at the whole folder.
        LogMessage(
            ELogLevel::Error,
            WatchFailure("next change notification failed error:%1% dir:[%2%]", e, m_sFolderPath));
        bLook = true;
    }
    if (m_watch->IsLost()) {
        LogMessage(ELogLevel::Warning, "CCsvLoader lost the watch on dir:[" + m_sFolderPath +
                                           "]; it watches again once the folder is back");
        m_watch.reset();
        m_nextWatchAttempt = now + kRewatchInterval;
        return false;
    }
    return bLook && LoadCsvFiles();
}

bool CCsvLoader::LoadCsvFiles() {
    const auto now = m_clock();
    bool bProcessed = false;
    std::vector<std::string> asFileName;
    GetFileNames(m_sFolderPath, asFileName);
    bool bClaimedAny = false;
    CPassSnapshots snapshots(m_pSnapshots.get(), now);
    for (const auto& sName : asFileName) {
        if (sName == CClaimedFile::kClaimFolderName) {
            continue;
        }
        const CDatabaseCsvDatabaseName* pCsvDatabaseName = m_mapping.Find(sName);
        if (pCsvDatabaseName == nullptr) {
            LogMessage(ELogLevel::Warning, "CsvLoader did not know what to do with file:" + sName);
            // What the name might have been, once per file: every pass repeats the line above.
            if (m_setUnmappedTold.insert(sName).second) {
                LogMessage(ELogLevel::Warning, sName +
                                                   " matches no mapping; the mapped names are: " +
                                                   m_mapping.MappedNames());
            }
            continue;
        }
        if (m_stop.stop_requested()) {
            break;
        }
        if (!IsDueForImport(sName, now)) {
            continue;
        }
        const std::string sFullFilePath = m_sFolderPath + "/" + sName;
        const auto identity = IdentityOf(sFullFilePath);
        // A retry that fails as before has nothing new to tell.
        std::optional<CLogHold> hold;
        if (m_retries.IsRetry(sName, identity)) {
            hold.emplace();
        }
        std::optional<CClaimedFile> claimed;
        CImportResult result;
        bClaimedAny = true;
        try {
            claimed.emplace(m_sFolderPath, sName);
            snapshots.BeforeImport(pCsvDatabaseName->database_name);
            result = m_pDatabase->ImportCsvFile(
                sFullFilePath, pCsvDatabaseName->database_name, pCsvDatabaseName->table_name,
                pCsvDatabaseName->csv_col_names, pCsvDatabaseName->destination_col_names,
                {claimed->Path(),
                 [this, &claimed] { return !m_stop.stop_requested() && claimed->IsUnchanged(); },
                 m_stop, m_clock});
        } catch (const CSnapshotError& e) {
            // An import that could not be undone waits, and is tried again as a failed one.
            result.sReason = RefuseImport(e.what(), sFullFilePath, *pCsvDatabaseName);
        } catch (const std::system_error& e) {
            result.sReason = RefuseImport("could not take the file aside for its import: " +
                                              std::string(e.what()),
                                          sFullFilePath, *pCsvDatabaseName);
        }
        if (result.eResult == EImportResult::Withdrawn && m_stop.stop_requested()) {
            // The server is stopping: the file waits for the next start, nothing changed.
            claimed->Return();
            break;
        }
        if (result.eResult == EImportResult::Withdrawn) {
            claimed->Return();
            m_retries.Changed(sName, IdentityOf(sFullFilePath), now);
            LogMessage(ELogLevel::Warning,
                       "CsvLoader found file:" + sFullFilePath +
                           " changed while it was imported; it is imported once left alone");
            continue;
        }
        if (result.eResult == EImportResult::Failed) {
            if (claimed) {
                claimed->Return();
            }
            if (!m_retries.Failed(sName, identity, result.sReason, now)) {
                continue;
            }
        } else {
            // Its rows and the wall that goes with them are in: the file has done its work.
            claimed->Remove();
            m_retries.Forget(sName);
        }
        if (hold) {
            hold->Release();
        }
        bProcessed = true;
    }
    m_retries.ForgetAllBut(asFileName);
    std::erase_if(m_setUnmappedTold, [&asFileName](const std::string& sName) {
        return std::find(asFileName.begin(), asFileName.end(), sName) == asFileName.end();
    });
    CClaimedFile::RemoveEmptyClaimFolder(m_sFolderPath);
    if (bClaimedAny) {
        ReportActivity("");
    }
    return bProcessed;
}

bool CCsvLoader::IsDueForImport(const std::string& sName, Clock::time_point now) {
    const std::string sPath = m_sFolderPath + "/" + sName;
    const auto readiness = m_watch ? m_watch->Readiness(sName, now)
                                   : CFolderWatch::ReadinessByModificationTime(sPath, now);
    if (!readiness.bReady) {
        if (readiness.lookAgainAt) {
            LookAgainAt(*readiness.lookAgainAt);
        }
        return false;
    }
    // Also a writer that was at work before the watch started, and has been quiet since.
    if (FindOpenWriters(sPath) == EOpenWriters::Some) {
        LookAgainAt(now + CFolderWatch::kSettleTime);
        return false;
    }
    if (const auto due = m_retries.Observe(sName, IdentityOf(sPath), now)) {
        LookAgainAt(*due);
        return false;
    }
    return true;
}

std::optional<CCsvLoader::Clock::time_point> CCsvLoader::NextLook() const {
    std::optional<Clock::time_point> next = m_watch ? m_watch->NextLook() : m_nextWatchAttempt;
    if (const auto nextRead = m_mapping.NextRead(); nextRead && (!next || *nextRead < *next)) {
        next = nextRead;
    }
    return next;
}

void CCsvLoader::LookAgainAt(Clock::time_point when) {
    if (m_watch) {
        m_watch->LookAgainAt(when);
    }
}

bool CCsvLoader::StartWatch(bool bReport, Clock::time_point now) {
    try {
        m_watch.emplace(m_sFolderPath);
        return true;
    } catch (const std::system_error& e) {
        if (bReport) {
            LogMessage(ELogLevel::Error,
                       WatchFailure("detect change notification failed error:%1% dir:[%2%]", e,
                                    m_sFolderPath));
        }
        m_nextWatchAttempt = now + kRewatchInterval;
        return false;
    }
}

void CCsvLoader::ReturnClaimedFiles() const {
    std::vector<std::string> asName;
    GetFileNames(CClaimedFile::ClaimFolder(m_sFolderPath), asName);
    for (const auto& sName : asName) {
        try {
            const CClaimedFile claimed = CClaimedFile::Adopt(m_sFolderPath, sName);
            LogMessage(ELogLevel::Warning,
                       "CsvLoader found file:" + claimed.DeliveredPath() +
                           " from an import that did not finish; it is imported again");
            claimed.Return();
        } catch (const std::system_error& e) {
            LogMessage(ELogLevel::Error,
                       std::string("CsvLoader could not bring back a claimed file: ") + e.what());
        }
    }
}

void CCsvLoader::GetFileNames(const std::string& sFolder, std::vector<std::string>& asFileName) {
    // The iterator reads the entries in the system's order and leaves out "." and "..".
    std::error_code error;
    for (std::filesystem::directory_iterator itEntry(sFolder, error), itEnd;
         !error && itEntry != itEnd; itEntry.increment(error)) {
        asFileName.push_back(itEntry->path().filename().string());
    }
}
