/*
 * Imports the files of a drop folder into the database tables their names are mapped to. The
 * constructor starts a watch on the folder and runs a first pass; after that each poll refreshes
 * the mapping, asks the watch for changes and runs a pass when there is cause. A pass lists the
 * folder, orders the mapped files by modification time, and claims, checks and imports each one
 * that is due, then removes it or puts it back. A file that must wait leaves the watch a time to
 * look again. The retry and told records shared by the passes keep unchanged files from being
 * reported anew, and an optional report receives problems and outcomes.
 */
#include "intake/CsvLoader.h"

#include "database/Database.h"
#include "database/DatabaseNames.h"
#include "database/ImportLeftovers.h"
#include "database/ResolveFolder.h"
#include "database/RollShrink.h"
#include "intake/CsvFileCheck.h"
#include "intake/DropFolderAdvice.h"
#include "log/LogMessage.h"
#include "platform/OpenWriters.h"
#include "platform/PlainCause.h"
#include "platform/RegularFile.h"
#include "snapshots/Snapshots.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

namespace {

// sFormat must hold the places %1% for the error number and %2% for the folder, as boost::format
// throws when the arguments do not match. Error 13 on /in gives "... error:13 dir:[/in]", followed
// by a colon and the plain cause when one is known for the code.
std::string WatchFailure(const char* sFormat, const std::system_error& e,
                         const std::string& sFolderPath) {
    const auto sCause = PlainCause(e.code(), ESystemUse::DropFolderWatch);
    return (boost::format(sFormat) % e.code().value() % sFolderPath).str() +
           (sCause ? ": " + *sCause : std::string());
}

std::string DetectFailure(const std::system_error& e, const std::string& sFolderPath) {
    return WatchFailure("detect change notification failed error:%1% dir:[%2%]", e, sFolderPath);
}

// Logs why the import of the file did not start, and returns that reason.
std::string RefuseImport(const CImportRefusal& refusal, const std::string& sFullFilePath,
                         const CDatabaseCsvDatabaseName& csvDatabaseName) {
    LogMessage(ELogLevel::Error, refusal.sReason);
    LogMessage(ELogLevel::Error, "unable to import csv file: " + sFullFilePath +
                                     " database: " + csvDatabaseName.database_name);
    // Several callers have no follow-up to offer and pass an empty one, which must not become an
    // empty log line.
    if (!refusal.sFollowUp.empty()) {
        LogMessage(ELogLevel::Error, refusal.sFollowUp);
    }
    return refusal.sReason;
}

} // namespace

// m_mapping is built from m_pDatabase and m_clock, not from the parameters, which are moved from
// by then. Members are initialised in the order the class declares them, so both must be declared
// before m_mapping. pReport may be null.
CCsvLoader::CCsvLoader(const std::string& sFolderPath, std::shared_ptr<CDatabase> pDatabase,
                       ClockFunction clock, std::stop_token stop,
                       std::shared_ptr<const CSnapshots> pSnapshots, IIntakeReport* pReport)
    : m_pDatabase(std::move(pDatabase)), m_pSnapshots(std::move(pSnapshots)), m_pReport(pReport),
      m_sFolderPath(ResolveFolder(sFolderPath, "CCsvLoader")), m_clock(std::move(clock)),
      m_stop(std::move(stop)), m_mapping(m_pDatabase, m_clock()) {
    RemoveImportLeftovers();
    // The watch starts before the first pass, so a file that arrives during that pass is seen by
    // the next poll.
    StartWatch(true, m_clock());
    // Runs before the first pass, so the listing of that pass already includes the files put back.
    ReturnClaimedFiles();
    LoadCsvFiles();
}

// Returns what the pass returns, and false when no pass ran. The mapping is refreshed first, so a
// pass in the same poll already routes by the new rows.
bool CCsvLoader::PollDropFolder() {
    const auto now = m_clock();
    // A file the old mapping did not know may be known now.
    const bool bRoutingChanged = m_mapping.Refresh(now);
    if (bRoutingChanged) {
        // What the log said of the files it did not import may no longer hold.
        m_told.Clear();
    }
    if (!m_watch) {
        // The time is tested first, so a start is tried only once the interval is over; a failed
        // start moves m_nextWatchAttempt on. Passing false keeps the repeated failures out of the
        // log.
        if (now < m_nextWatchAttempt || !StartWatch(false, now)) {
            return false;
        }
        LogMessage(ELogLevel::Info, "CCsvLoader watches dir:[" + m_sFolderPath + "] again");
        ProblemGone(EProblemKind::WatchLost, m_sFolderPath);
        // Looks at the whole folder without asking the new watch, which cannot know what arrived
        // while there was none.
        return LoadCsvFiles();
    }
    bool bLook = bRoutingChanged;
    try {
        // Poll stands on the left so that it runs even when bLook is already true; the other way
        // round, a routing change would skip the poll and leave its events for later.
        bLook = m_watch->Poll(now) || bLook;
    } catch (const std::system_error& e) {
        // What changed is unknown: the pass looks at the whole folder.
        LogMessage(
            ELogLevel::Error,
            WatchFailure("next change notification failed error:%1% dir:[%2%]", e, m_sFolderPath));
        bLook = true;
    }
    // Tested after a failed poll too. A lost watch ends this poll even if bLook is set, because
    // the pass that follows a successful restart covers the whole folder.
    if (m_watch->IsLost()) {
        const std::string sLost = "CCsvLoader lost the watch on dir:[" + m_sFolderPath +
                                  "]; it watches again once the folder is back";
        LogMessage(ELogLevel::Warning, sLost);
        ProblemMet(EProblemKind::WatchLost, m_sFolderPath,
                   DropFolderAdvice(m_sFolderPath).value_or(sLost));
        // With the watch gone, NextLook offers the time of the next attempt instead, so that time
        // is set along with it.
        m_watch.reset();
        m_nextWatchAttempt = now + kRewatchInterval;
        return false;
    }
    return bLook && LoadCsvFiles();
}

// Returns true when at least one file was imported or failed with something new to tell; withdrawn
// files and repeated failures do not count. May run without a watch, as it does when the
// constructor could not start one.
bool CCsvLoader::LoadCsvFiles() {
    const auto now = m_clock();
    // Opened once a pass, which goes through it for everything it does in the folder. Held no
    // longer: an open folder would hide its removal from the watch and keep its file system from
    // being unmounted.
    std::optional<CFolderHandle> folder;
    std::vector<CFolderEntry> aEntry;
    try {
        folder.emplace(m_sFolderPath);
        aEntry = folder->Entries();
    } catch (const std::system_error&) {
        // Gone, or not a folder of its own: the watch, and its start, tell.
        return false;
    }
    std::vector<std::string> asFileName;
    std::vector<SCandidate> aCandidate;
    bool bAdviceGiven = false;
    for (auto& entry : aEntry) {
        // The claim folder, and deliveries still on their way in under a temporary name.
        if (entry.sName.starts_with('.')) {
            continue;
        }
        // Holds irregular and unmapped entries too: the end of the pass drops the retry and shrink
        // records of names that are not in this list, and reports the list as the files present.
        asFileName.push_back(entry.sName);
        if (entry.eKind != EFileKind::Regular) {
            TellNotRegular(*folder, entry.sName, entry.eKind);
        } else if (const auto* pMapping = m_mapping.Find(entry.sName)) {
            // The name may have been unmapped, refused or an irregular entry in an earlier pass;
            // being a mapped regular file settles those problems.
            ProblemGone(EProblemKind::FileUnmapped, folder->PathOf(entry.sName));
            ProblemGone(EProblemKind::FileRefused, folder->PathOf(entry.sName));
            aCandidate.push_back({entry.sName, pMapping});
        } else {
            TellUnmapped(*folder, entry.sName, bAdviceGiven);
        }
    }
    // Must come before TellCaseTwins, which prints the names in the order it finds them and calls
    // that the import order.
    OrderByDelivery(*folder, aCandidate);
    TellCaseTwins(aCandidate);

    bool bProcessed = false;
    bool bClaimedAny = false;
    // Opened once a file of the pass needs it; what stands in its way is told on each such pass.
    bool bClaimFolderOpened = false;
    std::optional<CClaimFolder> claimFolder;
    // One object serves the whole pass: Import starts and finishes snapshots through it, and this
    // loop tells it of each completed import.
    CPassSnapshots snapshots(m_pSnapshots.get(), now);
    for (const SCandidate& candidate : aCandidate) {
        // Breaks instead of returning, so the records are still tidied and the claim folder is
        // removed if empty.
        if (m_stop.stop_requested()) {
            break;
        }
        const std::string& sName = candidate.sName;
        CFileDescriptor file;
        try {
            // The entry may have been replaced since the listing, so its kind is judged again by
            // the open itself, and a pipe or link put in its place is told like a listed one.
            file = OpenRegularFileAt(folder->Descriptor(), sName);
        } catch (const CNotRegularFile& e) {
            TellNotRegular(*folder, sName, e.Kind());
            continue;
        } catch (const std::system_error& e) {
            // Otherwise gone since the listing.
            if (e.code() == std::errc::permission_denied) {
                // The call stands on the left of || so that it runs for each unreadable file, even
                // after bProcessed has become true.
                bProcessed = RefuseUnreadable(*folder, candidate, now) || bProcessed;
            }
            continue;
        }
        // Taken from the descriptor and not by name: what is judged due is then the very file that
        // was opened, whatever has the name by now.
        const auto identity = IdentityOfOpenFile(file.Get());
        if (!identity || !IsDueForImport(candidate, *identity, file.Get(), now)) {
            continue;
        }
        // One attempt a pass: if it fails, claimFolder stays empty and Import refuses each due
        // file of the pass without trying the folder again.
        if (!std::exchange(bClaimFolderOpened, true)) {
            claimFolder = OpenClaimFolder(*folder, true);
        }
        const std::string sFullFilePath = folder->PathOf(sName);
        // A retry that fails as before has nothing new to tell.
        std::optional<CLogHold> hold;
        if (m_retries.IsRetry(sName, identity)) {
            hold.emplace();
        }
        bClaimedAny = true;
        std::optional<CClaimedFile> claimed;
        EImportOutcome eFailure = EImportOutcome::Refused;
        // claimed and eFailure are filled in by Import. A withdrawn or successful result implies
        // that claimed holds a file, which is why those branches use it untested; a failed one
        // does not.
        const CImportResult result =
            Import(*folder, candidate, std::move(file), claimFolder ? &*claimFolder : nullptr,
                   snapshots, claimed, eFailure);
        // What the snapshots did is news, also on a retry: a snapshot taken may have rotated an
        // older one out.
        if (hold && snapshots.Told(candidate.pMapping->database_name)) {
            hold->Release();
            hold.reset();
        }
        const std::string& sDatabaseName = candidate.pMapping->database_name;
        // The withdrawn cases are told apart in this order: a stop, a removed file, a changed
        // file. The stop comes first because it also withdraws an untouched file, which would
        // otherwise be logged as changed. The retry record stays as it was.
        if (result.eResult == EImportResult::Withdrawn && m_stop.stop_requested()) {
            // The server is stopping: the file waits for the next start, nothing changed.
            claimed->Return();
            break;
        }
        if (result.eResult == EImportResult::Withdrawn && claimed->IsGone()) {
            // Whoever removed it meant it: there is nothing to import later.
            m_retries.Forget(sName);
            ImportEnded(EImportOutcome::Withdrawn, sFullFilePath, sDatabaseName);
            LogMessage(ELogLevel::Warning, "CsvLoader withdrew the import of file:" +
                                               sFullFilePath + " because the file was removed");
            continue;
        }
        if (result.eResult == EImportResult::Withdrawn) {
            // The file goes back before its identity is read by name: until then the drop folder
            // holds nothing under that name, unless a newer delivery came. The identity read is
            // the one the next pass will meet.
            claimed->Return();
            ImportEnded(EImportOutcome::Withdrawn, sFullFilePath, sDatabaseName);
            m_retries.Changed(sName, IdentityAt(folder->Descriptor(), sName), now);
            LogMessage(ELogLevel::Warning,
                       "CsvLoader found file:" + sFullFilePath +
                           " changed while it was imported; it is imported once left alone");
            continue;
        }
        if (result.eResult == EImportResult::Failed) {
            // Empty when Import failed before or at the rename; the file then still lies in the
            // drop folder.
            if (claimed) {
                claimed->Return();
            }
            ImportEnded(eFailure, sFullFilePath, sDatabaseName);
            // The file could be opened this time, so an earlier unreadable problem gives way to
            // the new failure.
            ProblemGone(EProblemKind::FileUnreadable, sFullFilePath);
            ProblemMet(EProblemKind::FileFailed, sFullFilePath, result.sReason);
            // The failure is recorded before LookAgainWhenDue asks the same record when the next
            // try is due. Without news the loop goes on with the log hold unreleased and
            // bProcessed as it was.
            const bool bNews = m_retries.Failed(sName, identity, result.sReason, now);
            LookAgainWhenDue(sName, identity, now);
            if (!bNews) {
                continue;
            }
        } else {
            // Its rows and the wall that goes with them are in: the file has done its work.
            claimed->Remove();
            m_retries.Forget(sName);
            snapshots.AfterImport(candidate.pMapping->database_name, sFullFilePath, result.changes);
            ImportEnded(EImportOutcome::Ok, sFullFilePath, sDatabaseName, result.iRows);
            ProblemGone(EProblemKind::FileFailed, sFullFilePath);
            ProblemGone(EProblemKind::FileUnreadable, sFullFilePath);
        }
        if (hold) {
            hold->Release();
        }
        bProcessed = true;
    }
    // Reached only after a successful listing. A folder that could not be read returns early and
    // so does not wipe what is known of its files.
    m_retries.ForgetAllBut(asFileName);
    std::erase_if(m_mapShrinkTold, [&asFileName](const auto& told) {
        return std::find(asFileName.begin(), asFileName.end(), told.first) == asFileName.end();
    });
    m_told.EndPass();
    if (m_pReport != nullptr) {
        std::vector<std::string> asPath;
        asPath.reserve(asFileName.size());
        // These are the names listed at the start of the pass, so a file imported and removed
        // during it is still among them.
        for (const auto& sName : asFileName) {
            asPath.push_back(folder->PathOf(sName));
        }
        m_pReport->FilesPresent(asPath);
    }
    // Comes after the loop, when the files claimed in this pass have been removed or returned.
    if (claimFolder) {
        claimFolder->RemoveIfEmpty(*folder);
    }
    if (bClaimedAny) {
        ReportActivity("");
    }
    return bProcessed;
}

// Takes one file from refusals that leave it in place, through the claim and the checks, to the
// database. It neither returns nor removes the claimed file; the caller does that by the result.
// The early exits set only sReason and rely on a fresh CImportResult meaning Failed.
CImportResult CCsvLoader::Import(const CFolderHandle& folder, const SCandidate& candidate,
                                 CFileDescriptor file, const CClaimFolder* pClaimFolder,
                                 CPassSnapshots& snapshots, std::optional<CClaimedFile>& claimed,
                                 EImportOutcome& eFailure) {
    const CDatabaseCsvDatabaseName& mapping = *candidate.pMapping;
    const std::string sFullFilePath = folder.PathOf(candidate.sName);
    CImportResult result;
    if (pClaimFolder == nullptr) {
        result.sReason = RefuseImport(
            {"could not take the file aside for its import: the claim folder cannot be used", {}},
            sFullFilePath, mapping);
        return result;
    }
    // Asked before the claim, so a file for a refused database is not moved at all.
    if (const auto refusal = m_pDatabase->RollDatabaseRefusal(mapping.database_name)) {
        result.sReason = RefuseImport(*refusal, sFullFilePath, mapping);
        return result;
    }
    try {
        // The descriptor passes to claimed here; everything after reads through
        // claimed->Descriptor(), since file no longer holds it.
        claimed.emplace(folder, pClaimFolder->Folder(), candidate.sName, std::move(file));
    } catch (const std::system_error& e) {
        result.sReason = RefuseImport({"could not take the file aside for its import: " +
                                           WithPlainCause(e, ESystemUse::ClaimFolder),
                                       {}},
                                      sFullFilePath, mapping);
        return result;
    }
    // What lies in the claim folder must be what was opened: the checks read that, and so does
    // the shell.
    if (!claimed->IsUnchanged()) {
        result.eResult = EImportResult::Withdrawn;
        return result;
    }
    try {
        // The file is checked before the snapshot is begun, so a refused file causes no snapshot.
        if (const auto refusal =
                CCsvFileCheck(mapping).Whole(claimed->Descriptor(), sFullFilePath)) {
            result.sReason = RefuseImport(*refusal, sFullFilePath, mapping);
            return result;
        }
        snapshots.BeforeImport(mapping.database_name);
    } catch (const CSnapshotError& e) {
        // An import that could not be undone waits, and is tried again as a failed one.
        result.sReason = RefuseImport({e.what(), {}}, sFullFilePath, mapping);
        return result;
    } catch (const std::system_error& e) {
        result.sReason =
            RefuseImport({"could not read " + sFullFilePath + ": " + e.code().message(), {}},
                         sFullFilePath, mapping);
        return result;
    }
    // Up to here the caller reports a failure as Refused, its starting value; from here on the
    // database has been asked, and it counts as Failed.
    eFailure = EImportOutcome::Failed;
    // The snapshot's copy goes on while the shell reads the file; nothing is committed before it
    // is complete, and an import it cannot undo is not committed at all.
    std::optional<std::string> sSnapshotFailure;
    // May run twice, once when the import asks whether it may commit and once after it, so Finish
    // must bear a second call. Once a failure is noted, the answer stays false.
    const auto finishSnapshot = [&] {
        try {
            snapshots.Finish(mapping.database_name);
        } catch (const CSnapshotError& e) {
            sSnapshotFailure = e.what();
        }
        return !sSnapshotFailure;
    };
    // The condition finishes the snapshot first, because that can take time, and looks at the stop
    // and the file afterwards, so a change made during the wait still prevents the commit.
    result = m_pDatabase->ImportCsvFile(
        sFullFilePath, mapping.database_name, mapping.table_name, mapping.csv_col_names,
        mapping.destination_col_names,
        {claimed->Descriptor(),
         [&] { return finishSnapshot() && !m_stop.stop_requested() && claimed->IsUnchanged(); },
         m_stop, m_clock});
    // An import that failed early may not have asked its condition, leaving the snapshot's copy
    // unfinished; it is completed here, or dropped on a stop so that the server need not wait for
    // it.
    if (m_stop.stop_requested()) {
        snapshots.Drop(mapping.database_name);
    } else {
        finishSnapshot();
    }
    if (!sSnapshotFailure) {
        return result;
    }
    if (result.eResult == EImportResult::Failed) {
        // The import's own failure is the one it is retried for.
        LogMessage(ELogLevel::Error, *sSnapshotFailure);
        return result;
    }
    // The failed snapshot made the condition answer false. Left as it is, the result could read as
    // a withdrawal and the file be logged as changed, so it is replaced by a refusal with the
    // snapshot's reason, which the caller records for a retry.
    eFailure = EImportOutcome::Refused;
    result = {};
    result.sReason = RefuseImport({*sSnapshotFailure, {}}, sFullFilePath, mapping);
    return result;
}

// Handles a mapped file whose open was denied. It is not claimed, only logged and recorded as a
// failure to be retried. Returns true when that failure is news, which the pass counts as
// processed.
bool CCsvLoader::RefuseUnreadable(const CFolderHandle& folder, const SCandidate& candidate,
                                  Clock::time_point now) {
    const std::string& sName = candidate.sName;
    const auto identity = IdentityAt(folder.Descriptor(), sName);
    // There is no descriptor, so -1 skips the tests for open writers and for a shrinking roll,
    // which need one; readiness and the retry time still apply.
    if (!identity || !IsDueForImport(candidate, *identity, -1, now)) {
        return false;
    }
    const std::string sFullFilePath = folder.PathOf(sName);
    const std::string& sDatabaseName = candidate.pMapping->database_name;
    const std::string sAdvice = UnreadableFileAdvice(sFullFilePath);
    // A retry that fails as before has nothing new to tell.
    std::optional<CLogHold> hold;
    if (m_retries.IsRetry(sName, identity)) {
        hold.emplace();
    }
    LogMessage(ELogLevel::Error,
               "unable to import csv file: " + sFullFilePath + " database: " + sDatabaseName);
    LogAdvice(ELogLevel::Error, sAdvice);
    ImportEnded(EImportOutcome::Refused, sFullFilePath, sDatabaseName);
    ProblemGone(EProblemKind::FileFailed, sFullFilePath);
    ProblemMet(EProblemKind::FileUnreadable, sFullFilePath, sAdvice);
    const bool bNews = m_retries.Failed(sName, identity, sAdvice, now);
    LookAgainWhenDue(sName, identity, now);
    // The lines above were logged under the hold, since only Failed can say whether they are news.
    if (bNews && hold) {
        hold->Release();
    }
    return bNews;
}

// Says nothing for a name and identity already told, until a routing change clears m_told.
// bAdviceGiven belongs to the pass: the list of mapped names is logged for its first new file
// only, while the report gets it with each unmapped one.
void CCsvLoader::TellUnmapped(const CFolderHandle& folder, const std::string& sName,
                              bool& bAdviceGiven) {
    if (!m_told.Tell(sName, IdentityAt(folder.Descriptor(), sName))) {
        return;
    }
    LogMessage(ELogLevel::Warning, "CsvLoader did not know what to do with file:" + sName);
    const std::string sMappedNames =
        sName + " matches no mapping; the mapped names are: " + m_mapping.MappedNames();
    // What the name might have been: once a pass, however many files are new.
    if (!std::exchange(bAdviceGiven, true)) {
        LogMessage(ELogLevel::Warning, sMappedNames);
    }
    const std::string sPath = folder.PathOf(sName);
    // A name whose mapping row was refused needs another remedy than one without a row, so the two
    // are separate problems. A refusal that no longer holds is cleared before the file is reported
    // as unmapped.
    if (const auto sRefusal = m_mapping.RefusalOf(sName)) {
        ProblemMet(EProblemKind::FileRefused, sPath,
                   "its row of csv_database_name is refused: " + *sRefusal);
    } else {
        ProblemGone(EProblemKind::FileRefused, sPath);
        ProblemMet(EProblemKind::FileUnmapped, sPath, sMappedNames);
    }
}

void CCsvLoader::TellNotRegular(const CFolderHandle& folder, const std::string& sName,
                                EFileKind eKind) {
    if (m_told.Tell(sName, IdentityAt(folder.Descriptor(), sName))) {
        const std::string sLine = folder.PathOf(sName) + " is " + FileKindName(eKind) +
                                  "; the server imports only regular files and leaves it where "
                                  "it is";
        LogMessage(ELogLevel::Warning, sLine);
        ProblemMet(EProblemKind::FileRefused, folder.PathOf(sName), sLine);
    }
}

// Sorts by modification time, then by name. a.csv modified at 200 and b.csv at 100 are imported as
// b.csv, a.csv, so the rows of a.csv go in last; at equal times a.csv goes first.
void CCsvLoader::OrderByDelivery(const CFolderHandle& folder, std::vector<SCandidate>& aCandidate) {
    // Files for one table in one pass: the table ends as the file delivered last.
    std::vector<std::pair<std::int64_t, SCandidate>> aDelivery;
    for (auto& candidate : aCandidate) {
        const auto identity = IdentityAt(folder.Descriptor(), candidate.sName);
        // A file that has vanished since the listing has no identity and sorts first with 0; the
        // open in the pass then skips it.
        aDelivery.emplace_back(identity ? identity->iModifiedNanoseconds : 0, std::move(candidate));
    }
    std::sort(aDelivery.begin(), aDelivery.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.sName) < std::tie(b.first, b.second.sName);
    });
    for (std::size_t i = 0; i < aDelivery.size(); ++i) {
        aCandidate[i] = std::move(aDelivery[i].second);
    }
}

// Groups the names by their lower-case form: Roll.csv and roll.csv share the key roll.csv and are
// warned of, while a group of one is passed over.
void CCsvLoader::TellCaseTwins(const std::vector<SCandidate>& aCandidate) const {
    std::map<std::string, std::vector<std::string>> mapTwins;
    for (const auto& candidate : aCandidate) {
        mapTwins[LowerAscii(candidate.sName)].push_back(candidate.sName);
    }
    for (const auto& [sLower, asName] : mapTwins) {
        if (asName.size() < 2) {
            continue;
        }
        std::string sOrder;
        for (std::size_t i = 0; i < asName.size(); ++i) {
            sOrder += (i == 0 ? "" : ", then ") + asName[i];
        }
        LogMessage(ELogLevel::Warning,
                   "CsvLoader found files in " + m_sFolderPath +
                       " whose names differ only in case: " + sOrder +
                       "; they are imported in the order they were last modified");
    }
}

// Asks in turn whether the file has settled, is free of writers, is past its retry time and would
// not shrink the roll too soon. A test that says no asks for another look where it knows a time.
// Not a pure question: it updates the retry and shrink records.
bool CCsvLoader::IsDueForImport(const SCandidate& candidate, const CFileIdentity& identity, int iFd,
                                Clock::time_point now) {
    const std::string& sName = candidate.sName;
    const auto modified = CFolderWatch::ModificationTime(identity.iModifiedNanoseconds);
    // The watch knows the events it saw for the name. Without one, as in a first pass after a
    // failed start, the modification time has to do.
    const auto readiness = m_watch ? m_watch->Readiness(sName, modified, now)
                                   : CFolderWatch::ReadinessByModificationTime(modified, now);
    if (!readiness.bReady) {
        if (readiness.lookAgainAt) {
            LookAgainAt(*readiness.lookAgainAt);
        }
        return false;
    }
    // Also a writer that was at work before the watch started, and has been quiet since.
    if (iFd >= 0 && FindOpenWriters(iFd) == EOpenWriters::Some) {
        LookAgainAt(now + CFolderWatch::kSettleTime);
        return false;
    }
    if (const auto due = m_retries.Observe(sName, identity, now)) {
        LookAgainAt(*due);
        return false;
    }
    // A writer that appends in several opens more than a second apart must not get its first part
    // imported alone; a file moved in is complete.
    const CDatabaseCsvDatabaseName& mapping = *candidate.pMapping;
    // The cheap tests stand first, as the last step reads both the file and the database. A
    // database that is refused is let through, so that Import can refuse the file with the proper
    // reason.
    if (iFd >= 0 && readiness.writtenAt && now < *readiness.writtenAt + CRollShrink::kSettleTime &&
        boost::iequals(mapping.table_name, "nominalroll") &&
        !m_pDatabase->RollDatabaseRefusal(mapping.database_name)) {
        if (const auto shrink =
                RollShrinkOf(m_pDatabase->GetDatabaseFilePath(mapping.database_name), iFd,
                             m_pDatabase->BusyTimeoutMilliseconds())) {
            // Warns once for each state of the file: more data changes the identity, and the new
            // counts are told again.
            if (const auto itTold = m_mapShrinkTold.find(sName);
                itTold == m_mapShrinkTold.end() || itTold->second != identity) {
                m_mapShrinkTold[sName] = identity;
                LogMessage(ELogLevel::Warning,
                           (boost::format("CsvLoader waits with file:%1%/%2%: it would shrink the "
                                          "nominal roll of %3% from %4% to %5% names; it is "
                                          "imported once left alone for %6% s") %
                            m_sFolderPath % sName % mapping.database_name % shrink->iNamesNow %
                            shrink->iNamesInFile % CRollShrink::kSettleTime.count())
                               .str());
            }
            // The wait runs from the last write and ends by itself: if kSettleTime were 60 s, a
            // file written at 10:00:00 would be held until 10:01:00 and then imported, even if it
            // still shrinks the roll.
            LookAgainAt(*readiness.writtenAt + CRollShrink::kSettleTime);
            return false;
        }
    }
    return true;
}

// The earlier of two times: the watch's next look, or the next attempt to start one, and the next
// read of the mapping. A look due at 10:05 and a read due at 10:02 give 10:02. Empty when neither
// has a time.
std::optional<CCsvLoader::Clock::time_point> CCsvLoader::NextLook() const {
    std::optional<Clock::time_point> next = m_watch ? m_watch->NextLook() : m_nextWatchAttempt;
    if (const auto nextRead = m_mapping.NextRead(); nextRead && (!next || *nextRead < *next)) {
        next = nextRead;
    }
    return next;
}

// Without a watch the time is dropped; the full pass after its restart looks at the file anyway.
void CCsvLoader::LookAgainAt(Clock::time_point when) {
    if (m_watch) {
        m_watch->LookAgainAt(when);
    }
}

// bReport governs only the log. Each failure, logged or not, is reported as a problem and sets the
// next attempt. When it returns false, m_watch is empty.
bool CCsvLoader::StartWatch(bool bReport, Clock::time_point now) {
    try {
        // Only a folder of its own: not a link to one.
        const CFolderHandle folder(m_sFolderPath);
        m_watch.emplace(m_sFolderPath);
        return true;
    } catch (const std::system_error& e) {
        // Opening the folder fails with this code when its path is a link; the general message
        // would not tell the user which setting to change.
        if (bReport && e.code() == std::errc::too_many_symbolic_link_levels) {
            LogMessage(ELogLevel::Error,
                       "the drop folder " + m_sFolderPath +
                           " is a symbolic link; the server takes files only from the folder "
                           "itself: name the folder it leads to in PathCsvDropFolder");
        } else if (bReport) {
            LogMessage(ELogLevel::Error, DetectFailure(e, m_sFolderPath));
            LogAdvice(ELogLevel::Error, DropFolderAdvice(m_sFolderPath));
        }
        WatchFailed(e, now);
        return false;
    }
}

void CCsvLoader::WatchFailed(const std::system_error& e, Clock::time_point now) {
    // The advice says what to do about the folder and is preferred; the bare error text stands in
    // when there is none.
    ProblemMet(EProblemKind::WatchLost, m_sFolderPath,
               DropFolderAdvice(m_sFolderPath).value_or(DetectFailure(e, m_sFolderPath)));
    m_nextWatchAttempt = now + kRewatchInterval;
}

// bMake also decides what is worth logging: when a start only looks for leftovers, a claim folder
// that does not exist is the normal case and stays silent. An empty result means that nothing can
// be claimed.
std::optional<CClaimFolder> CCsvLoader::OpenClaimFolder(const CFolderHandle& folder,
                                                        bool bMake) const {
    try {
        return CClaimFolder(folder, bMake);
    } catch (const CClaimFolderRefused& e) {
        LogMessage(ELogLevel::Error, e.what());
    } catch (const std::system_error& e) {
        if (bMake || e.code() != std::errc::no_such_file_or_directory) {
            LogMessage(ELogLevel::Error, "CsvLoader cannot use its claim folder: " +
                                             WithPlainCause(e, ESystemUse::ClaimFolder));
        }
    }
    return std::nullopt;
}

// Does not create the claim folder, and removes it once the leftovers are back and it is empty.
void CCsvLoader::ReturnClaimedFiles() const {
    try {
        const CFolderHandle folder(m_sFolderPath);
        if (const auto claimFolder = OpenClaimFolder(folder, false)) {
            CClaimedFile::ReturnLeftOver(folder, claimFolder->Folder());
            claimFolder->RemoveIfEmpty(folder);
        }
    } catch (const std::system_error&) {
        // No folder, no file to bring back: the start of the watch says why.
    }
}

// This and the next two methods are the places where a null m_pReport is allowed for, so callers
// need not test it.
void CCsvLoader::ProblemMet(EProblemKind eKind, const std::string& sPath,
                            const std::string& sMessage) const {
    if (m_pReport != nullptr) {
        m_pReport->ProblemMet(eKind, sPath, sMessage);
    }
}

void CCsvLoader::ProblemGone(EProblemKind eKind, const std::string& sPath) const {
    if (m_pReport != nullptr) {
        m_pReport->ProblemGone(eKind, sPath);
    }
}

// iRows is passed only for a successful import; other outcomes have no row count to give.
void CCsvLoader::ImportEnded(EImportOutcome eOutcome, const std::string& sFilePath,
                             const std::string& sDatabaseName,
                             std::optional<long long> iRows) const {
    if (m_pReport != nullptr) {
        m_pReport->ImportEnded(eOutcome, sFilePath, sDatabaseName, iRows);
    }
}

// Called after a failure has been recorded. Since an unchanged file causes no event, the retry
// would otherwise have to wait for some other reason for a pass.
void CCsvLoader::LookAgainWhenDue(const std::string& sName,
                                  const std::optional<CFileIdentity>& identity,
                                  Clock::time_point now) {
    if (const auto due = m_retries.Observe(sName, identity, now)) {
        LookAgainAt(*due);
    }
}
