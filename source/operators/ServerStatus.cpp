/*
 * Puts together a picture of the databases, the conflicts' rolls and the drop folder without
 * importing anything. ReadServerStatus and ReadConflictStatus each build a CStatusReader for one
 * reading; the second leaves out the waiting files. Read takes holidays, conflicts and the mapping
 * from the metadata first, since the later steps need them, then the rolls, then the files. What
 * cannot be read is noted in the status in words and the rest goes on. A CConflictStatusCache
 * handed in by the caller spares reading a roll again while its database and the day stay the
 * same.
 */
#include "operators/ServerStatus.h"

#include "database/ConflictRows.h"
#include "database/Database.h"
#include "database/DatabaseNames.h"
#include "database/DatabaseRecords.h"
#include "database/DateTimeText.h"
#include "database/ExpectedTables.h"
#include "database/RollCounts.h"
#include "database/RollShrink.h"
#include "intake/ClaimFolder.h"
#include "intake/CsvFileCheck.h"
#include "intake/DropFolderAdvice.h"
#include "operators/MappingRowCheck.h"
#include "operators/RollDisplay.h"
#include "platform/FileAccess.h"
#include "platform/FileIdentity.h"
#include "platform/FolderHandle.h"
#include "platform/FolderLock.h"
#include "platform/FolderWatch.h"
#include "platform/HotJournal.h"
#include "platform/OpenWriters.h"
#include "platform/RegularFile.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"
#include "wall/SortKey.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

using Connection = std::unique_ptr<sqlite::connection>;
using MappingRow = std::shared_ptr<const CDatabaseCsvDatabaseName>;

// The first character of the name as the wall's order takes it, with a full stop; nothing for a
// name without one.
std::string Initial(const std::string& sName) {
    const std::string_view sFirst = FirstCharacter(sName);
    return sFirst.empty() ? std::string() : std::string(sFirst) + ".";
}

// Last name, then the initials of the given names, as the wall orders them.
std::string WallName(const sqlite::row& pRow) {
    std::string sInitials;
    // Columns 2 to 4 are the given names in the select of OpeningNames, so the two have to change
    // together.
    for (unsigned iColumn = 2; iColumn <= 4; ++iColumn) {
        const std::string sInitial = Initial(pRow.column<std::string>(iColumn));
        if (!sInitial.empty()) {
            sInitials += (sInitials.empty() ? "" : " ") + sInitial;
        }
    }
    const std::string sLastName = pRow.column<std::string>(1);
    if (sInitials.empty()) {
        return sLastName;
    }
    // With the last name Hill and the initials A. and M. this gives "Hill, A. M."; without
    // initials it is "Hill", without a last name "A. M.".
    return sLastName.empty() ? sInitials : sLastName + ", " + sInitials;
}

std::string Joined(const std::vector<std::string>& asText) {
    std::string sJoined;
    for (const auto& sText : asText) {
        sJoined += (sJoined.empty() ? "" : ", ") + sText;
    }
    return sJoined;
}

// Gathers one status in m_status, which its methods fill step by step and Read moves out at the
// end. An object therefore serves for one call of Read.
class CStatusReader {
public:
    // The holder of the lock is looked up once, so all reasons given in this status speak of the
    // same server. The lookup uses the parameter because m_status.paths is filled only in the
    // body.
    CStatusReader(const CServerPaths& paths, const boost::gregorian::date& dToday,
                  std::chrono::system_clock::time_point now, int iBusyTimeoutMilliseconds,
                  CConflictStatusCache* pCache)
        : m_dToday(dToday), m_now(now), m_iBusyTimeoutMilliseconds(iBusyTimeoutMilliseconds),
          m_serverHolder(FindFolderLockHolder(paths.sDatabaseFolder)), m_pCache(pCache) {
        m_status.paths = paths;
        m_status.dToday = dToday;
    }

    CServerStatus Read(bool bWaitingFiles) {
        const std::string sMetadata = DatabasePath(CDatabase::kMetadataFileName);
        // The count of notes before the metadata is opened lets NoteUnreadableDatabase see whether
        // this database added any.
        const std::size_t nUnreadable = m_status.asUnreadable.size();
        bool bConflictsRead = false;
        // The connection lives only as long as this block, so the metadata is closed before the
        // rolls and the drop folder are read.
        if (Connection pMetadata = Open(sMetadata)) {
            // Each read has a Try of its own, so that unreadable holidays do not keep the
            // conflicts or the mapping from being read.
            Try(CDatabase::kMetadataFileName, [&] { ReadHolidays(*pMetadata); });
            bConflictsRead = Try(CDatabase::kMetadataFileName, [&] { ReadConflicts(*pMetadata); });
            if (bWaitingFiles) {
                m_bMappingRead =
                    Try(CDatabase::kMetadataFileName, [&] { ReadMapping(*pMetadata); });
            }
        }
        NoteUnreadableDatabase(sMetadata, nUnreadable);
        // When the rows of the conflicts could not be read to the end, no roll is opened, though
        // the conflicts found until then stay in the status.
        if (bConflictsRead) {
            for (const std::size_t iConflict : m_aiServed) {
                ReadConflict(m_status.aConflict[iConflict]);
            }
        }
        if (bWaitingFiles) {
            ReadWaitingFiles();
        }
        // Leaves m_status moved from, so nothing may use the reader after this.
        return std::move(m_status);
    }

private:
    std::string DatabasePath(const std::string& sName) const {
        return m_status.paths.sDatabaseFolder + "/" + sName;
    }

    // The first of what could not be read since nBefore, as the database's.
    void NoteUnreadableDatabase(const std::string& sPath, std::size_t nBefore) {
        if (m_status.asUnreadable.size() > nBefore) {
            // nBefore is also the index of the first note added since. With 2 notes before and 4
            // now, the entry at index 2 is taken and the one after it stays only in asUnreadable.
            m_status.aUnreadableDatabase.emplace_back(sPath, m_status.asUnreadable[nBefore]);
        }
    }

    // Runs the read; a failure is noted as unreadable under the name.
    template <class Read> bool Try(const std::string& sWhat, Read read) {
        // What read() stored before it threw stays stored; callers that cannot use half a result
        // have to look at the returned bool.
        try {
            read();
            return true;
        } catch (const std::exception& e) {
            m_status.asUnreadable.push_back(sWhat + ": " + e.what());
            return false;
        }
    }

    // Returns null when the database cannot be opened, and the reason is then already in
    // asUnreadable, so callers only need to leave. The checks of the file and its journal come
    // before SQLite touches the database.
    Connection Open(const std::string& sPath) {
        if (const auto sUnreadable =
                UnreadableDatabaseFile(m_status.paths.sDatabaseFolder, sPath)) {
            m_status.asUnreadable.push_back(*sUnreadable);
            return nullptr;
        }
        // This reader opens databases read-only and leaves the rollback to the server, so it
        // reports the journal and does not go on.
        if (HasHotJournal(sPath)) {
            m_status.asUnreadable.push_back(
                sPath + " has a hot journal, left by a write that did not finish; it can be read "
                        "once rolled back, which the next start of the server does");
            return nullptr;
        }
        Connection pConnection;
        Try(sPath, [&] {
            pConnection = std::make_unique<sqlite::connection>(
                sPath, sqlite::open_mode::read_only_leaving_no_file);
            pConnection->busy_timeout(m_iBusyTimeoutMilliseconds);
        });
        return pConnection;
    }

    void ReadHolidays(sqlite::connection& metadata) {
        sqlite::query q_select(metadata, "select value from holidays");
        for (const sqlite::row pRow : q_select) {
            try {
                // Runs before the rolls are read, because NoDisplay looks the day up in this set.
                m_setHolidays.insert(StringToDate(pRow.column<std::string>(0)));
            } catch (const std::exception&) {
                // The schedule maker cannot read it either: it is no holiday.
            }
        }
    }

    // The rows of the conflicts; their rolls are read once the metadata is done with.
    void ReadConflicts(sqlite::connection& metadata) {
        // Shared by both callbacks below, so that a refused conflict is listed with its name and
        // file just like a served one.
        const auto add = [this](const CDatabaseConflict& row) {
            CConflictStatus& conflict = m_status.aConflict.emplace_back();
            conflict.sName = row.name;
            conflict.sDatabaseFile = row.database_file;
        };
        ReadConflictRows(
            metadata,
            [&](std::shared_ptr<CDatabaseConflict> pConflict) {
                // The index is taken before the row is added, so it is that of the new entry: with
                // 3 conflicts listed, 3 is noted and the row lands there. Indexes stay valid while
                // the vector grows, which pointers would not.
                m_aiServed.push_back(m_status.aConflict.size());
                add(*pConflict);
            },
            [&](const CDatabaseConflict& refused) {
                // A refused conflict gets no index in m_aiServed, and so its database is not
                // opened.
                add(refused);
                m_status.asUnreadable.push_back("conflict " + refused.name + ": " +
                                                kConflictOutsideFolder);
            });
    }

    void ReadConflict(CConflictStatus& conflict) {
        const std::string sWhat = "conflict " + conflict.sName;
        const std::string sPath = DatabasePath(conflict.sDatabaseFile);
        if (m_pCache != nullptr) {
            // A hit replaces the whole read of the roll, including its notes; that works because
            // only a status without notes is kept.
            if (auto kept = m_pCache->Find(sPath, m_dToday)) {
                // The cache goes by path and day, so the name comes from the metadata just read
                // and not from the time the status was kept.
                kept->sName = conflict.sName;
                conflict = std::move(*kept);
                return;
            }
        }
        // Taken before the read, so that a change during it is seen by the next one.
        const CDatabaseIdentity identity = DatabaseIdentityOf(sPath);
        const std::size_t nUnreadable = m_status.asUnreadable.size();
        ReadRoll(sPath, sWhat, conflict);
        // A status is kept only when reading it added no note. A roll that was busy or lacked a
        // table is thus read again next time and its trouble reported again.
        if (m_pCache != nullptr && m_status.asUnreadable.size() == nUnreadable) {
            m_pCache->Keep(sPath, m_dToday, identity, conflict);
        }
        NoteUnreadableDatabase(sPath, nUnreadable);
    }

    void ReadRoll(const std::string& sPath, const std::string& sWhat, CConflictStatus& conflict) {
        // Open has already noted why there is no connection; the conflict then stays with its name
        // and file alone.
        const Connection pRoll = Open(sPath);
        if (!pRoll) {
            return;
        }
        sqlite::connection& roll = *pRoll;
        Try(sWhat, [&] {
            const CRollCounts counts = ReadRollCounts(roll);
            conflict.iNames = counts.iNames;
            conflict.iWall = counts.iWall;
            conflict.iPoppies = counts.iPoppies;
            // An empty count is taken as a missing table. Only these two are noted; the count of
            // poppies may be empty without a word.
            for (const auto& [bCounted, sTable] :
                 {std::pair(counts.iNames.has_value(), "nominalroll"),
                  std::pair(counts.iWall.has_value(), "wall")}) {
                if (!bCounted) {
                    m_status.asUnreadable.push_back(sWhat + ": `" + conflict.sDatabaseFile +
                                                    "` has no table `" + sTable + "`");
                }
            }
        });
        // Counts, day and change numbers are read separately, so one that fails leaves the other
        // two in the status.
        Try(sWhat, [&] { ReadDay(roll, conflict); });
        Try(sWhat, [&] {
            conflict.iWallChangeId = ChangeId(roll, "wall");
            conflict.iScheduleChangeId = ChangeId(roll, "schedule");
        });
    }

    static std::optional<std::int64_t> ChangeId(sqlite::connection& roll, const char* sTable) {
        sqlite::query q_select(roll, std::string("select change_id from version where "
                                                 "table_name = '") +
                                         sTable + "'");
        const sqlite::row pRow = q_select.step();
        // Without a row for the table the number stays empty, which keeps it apart from a stored
        // 0.
        return pRow ? std::optional(pRow.column_int64(0)) : std::nullopt;
    }

    // The first row for the day and the names it opens with, or why there is none.
    void ReadDay(sqlite::connection& roll, CConflictStatus& conflict) const {
        const std::vector<CDisplayDay> aDay = ReadDisplayDays(roll);
        // Should several rows carry today's date, the first in the order ReadDisplayDays returns
        // them is used.
        const auto itDay = std::find_if(aDay.begin(), aDay.end(), [&](const CDisplayDay& day) {
            return day.dDate == m_dToday;
        });
        if (itDay == aDay.end()) {
            conflict.sNoDisplay = NoDisplay(aDay);
            return;
        }
        // Set before the rule is read, so the times of the day are still shown when the wall or
        // config cannot be read.
        conflict.today = CDayOfShow{m_dToday, itDay->iStartDisplayIndex,
                                    TimeToString(itDay->tBegin), TimeToString(itDay->tEnd)};
        const CDisplayRule rule = ReadDisplayRule(roll);
        // The smaller of the two limits holds, so a day that shows fewer places than kOpeningNames
        // lists no names beyond them.
        conflict.aOpeningNames =
            OpeningNames(roll, rule.StartPlace(*itDay),
                         std::min<std::int64_t>(kOpeningNames, rule.PlacesShown(*itDay)));
    }

    std::string NoDisplay(const std::vector<CDisplayDay>& aDay) const {
        // Comes first, so a holiday is named as the cause even when the day also lies outside the
        // schedule.
        if (m_setHolidays.count(m_dToday) != 0) {
            return "no display (holiday)";
        }
        const auto [itFirst, itLast] =
            std::minmax_element(aDay.begin(), aDay.end(),
                                [](const auto& a, const auto& b) { return a.dDate < b.dDate; });
        // For an empty schedule both iterators are the end and must not be dereferenced; testing
        // aDay.empty() first prevents that. What passes this test is a gap between the first and
        // the last day.
        if (aDay.empty() || m_dToday < itFirst->dDate || itLast->dDate < m_dToday) {
            return "beyond the schedule";
        }
        return "no display (no row in the schedule)";
    }

    // The first sort key is the comparison with the start, which is 0 for places from the start on
    // and 1 for those before it. On a wall of places 1 to 5, start 4 and limit 3 give 4, 5, 1. The
    // join leaves out places whose nominalroll row is missing.
    static std::vector<CWallName> OpeningNames(sqlite::connection& roll, std::int64_t iStart,
                                               std::int64_t iCount) {
        // From the start to the end of the wall, then on from its beginning.
        sqlite::query q_select(
            roll, (boost::format("select w.display_index, n.last_name, n.first_name, "
                                 "n.second_name, n.third_name from wall w join nominalroll n on "
                                 "n.id = w.nominalroll_id where w.display_index is not null order "
                                 "by w.display_index < %1%, w.display_index limit %2%") %
                   iStart % iCount)
                      .str());
        std::vector<CWallName> aName;
        for (const sqlite::row pRow : q_select) {
            aName.push_back({pRow.column_int64(0), WallName(pRow)});
        }
        return aName;
    }

    void ReadMapping(sqlite::connection& metadata) {
        sqlite::query q_select(metadata,
                               "select csv_file_name, database_name, table_name, csv_col_names, "
                               "destination_col_names from csv_database_name");
        for (const sqlite::row pRow : q_select) {
            // The arguments follow the order of the columns in the select above.
            auto pMapping = std::make_shared<const CDatabaseCsvDatabaseName>(
                pRow.column<std::string>(0), pRow.column<std::string>(1),
                pRow.column<std::string>(2), pRow.column<std::string>(3),
                pRow.column<std::string>(4));
            // A later row wins, as in the loader.
            m_mapMapping[LowerAscii(pMapping->csv_file_name)] = pMapping;
        }
    }

    void ReadWaitingFiles() {
        const std::string& sFolder = m_status.paths.sDropFolder;
        // Held in an optional so that opening can fail inside the try while the open folder is
        // still at hand for the loop below.
        std::optional<CFolderHandle> folder;
        std::vector<CFolderEntry> aEntry;
        try {
            folder.emplace(sFolder);
            aEntry = folder->Entries();
        } catch (const std::system_error& e) {
            m_status.asUnreadable.push_back(DropFolderProblem(e));
            return;
        }
        for (const CFolderEntry& entry : aEntry) {
            // The claim folder is no waiting file itself; the entries inside it are listed in its
            // place.
            if (entry.sName == CClaimFolder::kName) {
                ReadClaimedFiles(*folder);
            } else {
                m_status.aWaiting.push_back(Classify(*folder, entry));
            }
        }
        // Puts the files in an order that does not depend on how the folder lists them. Claimed
        // files sort by their name with the claim folder in front.
        std::sort(m_status.aWaiting.begin(), m_status.aWaiting.end(),
                  [](const CWaitingFile& a, const CWaitingFile& b) { return a.sFile < b.sFile; });
    }

    std::string DropFolderProblem(const std::system_error& e) const {
        const std::string& sFolder = m_status.paths.sDropFolder;
        if (e.code() == std::errc::no_such_file_or_directory ||
            e.code() == std::errc::not_a_directory) {
            return "the drop folder " + sFolder + " does not exist";
        }
        if (e.code() == std::errc::too_many_symbolic_link_levels) {
            return "the drop folder " + sFolder +
                   " is a symbolic link; the server takes files only from the folder itself";
        }
        return "the drop folder " + sFolder + " cannot be read: " + e.code().message();
    }

    // The files an import took aside, as long as the claim folder is the server's own.
    void ReadClaimedFiles(const CFolderHandle& drop) {
        try {
            const CClaimFolder claim(drop, false);
            for (const CFolderEntry& entry : claim.Folder().Entries()) {
                // A claimed file is not put through Classify: its import has already begun, so
                // only whether a server holds the lock decides its reason.
                m_status.aWaiting.push_back({std::string(CClaimFolder::kName) + "/" + entry.sName,
                                             EWaitingState::Waiting, ClaimedReason()});
            }
        } catch (const CClaimFolderRefused& e) {
            // Claimed files listed before the error stay listed, and the walk through the drop
            // folder goes on.
            m_status.asUnreadable.push_back(e.what());
        } catch (const std::system_error& e) {
            m_status.asUnreadable.push_back(e.what());
        }
    }

    std::string ServerName() const {
        // Dereferences m_serverHolder, so callers have to make sure first that there is a holder.
        // A value of 0 or less means the process is not known, and it is then left out of the
        // text.
        return *m_serverHolder > 0 ? "the server (process " + std::to_string(*m_serverHolder) + ")"
                                   : std::string("the server");
    }

    std::string ClaimedReason() const {
        return m_serverHolder ? ServerName() + " imports it now; it took the file aside for that"
                              : "an import of it did not finish; the next start imports it again";
    }

    // The first test that applies decides, in this order: the mapping, its row, the kind of file,
    // a write still going on, causes that make the import fail, a shrinking roll. A file that
    // passes them all is simply waiting. ServerHealth tells some cases apart by the wording of the
    // reasons, so those texts are more than display.
    CWaitingFile Classify(const CFolderHandle& drop, const CFolderEntry& entry) const {
        const std::string& sName = entry.sName;
        const auto itMapping = m_mapMapping.find(LowerAscii(sName));
        // Tested before the result of the lookup is used: after a failed read the map may hold
        // only some of the rows, and a name missing from it proves nothing.
        if (!m_bMappingRead) {
            return {sName, EWaitingState::Unmapped, "the mapping in metadata.sl3 cannot be read"};
        }
        if (itMapping == m_mapMapping.end()) {
            return {sName, EWaitingState::Unmapped, UnmappedReason()};
        }
        const CDatabaseCsvDatabaseName& mapping = *itMapping->second;
        const CMappingRowCheck check =
            CheckMappingRow(mapping, m_status.paths.sDatabaseFolder, m_iBusyTimeoutMilliseconds);
        // Only a refused row ends here. A row whose outcome is Fails is left to ImportFailure, so
        // that a file still being written is shown as that first.
        if (check.eOutcome == CMappingRowCheck::EOutcome::Refused) {
            return {sName, EWaitingState::Unmapped,
                    "its row of csv_database_name is refused: " + check.sProblem};
        }
        // Only opened as a regular file, without following a link and without waiting.
        CFileDescriptor file;
        try {
            // Throws what the open throws for such a file, so one handler words both. The open
            // still has to check, since the entry may have been replaced after the folder was
            // listed.
            if (entry.eKind != EFileKind::Regular) {
                throw CNotRegularFile(entry.eKind, sName);
            }
            file = OpenRegularFileAt(drop.Descriptor(), sName);
        } catch (const CNotRegularFile& e) {
            return {sName, EWaitingState::Failed,
                    std::string("it is ") + FileKindName(e.Kind()) +
                        "; the server imports only regular files and leaves it where it is"};
        } catch (const std::system_error& e) {
            // Missing permission has a state of its own and comes with advice; other errors count
            // as a failed import.
            if (e.code() == std::errc::permission_denied) {
                return {sName, EWaitingState::Unreadable, UnreadableFileAdvice(drop.PathOf(sName))};
            }
            return {sName, EWaitingState::Failed, "it cannot be read: " + e.code().message()};
        }
        const auto identity = IdentityOfOpenFile(file.Get());
        // Without an identity there is no modification time to go by, so this check and the one
        // for a shrinking roll are both skipped.
        if (const auto sWriting = identity ? BeingWritten(file.Get(), *identity) : std::nullopt) {
            return {sName, EWaitingState::BeingWritten, *sWriting};
        }
        // Comes after the check for writers, because a header that is only half written would
        // otherwise look like a faulty file.
        if (const auto sFailure = ImportFailure(mapping, check, file.Get(), drop.PathOf(sName))) {
            return {sName, EWaitingState::Failed, "its import fails: " + *sFailure};
        }
        if (const auto sShrink =
                identity ? ShrinkWait(mapping, file.Get(), *identity) : std::nullopt) {
            return {sName, EWaitingState::Waiting, *sShrink};
        }
        const std::string sInto =
            "mapped into `" + mapping.table_name + "` of `" + mapping.database_name + "`; ";
        if (!m_serverHolder) {
            return {sName, EWaitingState::Waiting,
                    sInto + "no server serves the database folder now: the next start imports it"};
        }
        return {sName, EWaitingState::Waiting,
                sInto + ServerName() +
                    " imports it at its next look; an import that failed for a passing cause, "
                    "such as a busy database, shows only in the server's log"};
    }

    std::string UnmappedReason() const {
        std::vector<std::string> asMapped;
        // The names are listed in the order of their lower-cased keys, but spelled as in the
        // table.
        for (const auto& [sLower, pMapping] : m_mapMapping) {
            asMapped.push_back(pMapping->csv_file_name);
        }
        return asMapped.empty() ? "no row of csv_database_name names it; the table has no rows"
                                : "no row of csv_database_name names it; the mapped names are: " +
                                      Joined(asMapped);
    }

    std::optional<std::string> BeingWritten(int iFd, const CFileIdentity& identity) const {
        // An open writer settles the matter whatever the modification time says. Any other answer
        // leaves the decision to the time.
        if (FindOpenWriters(iFd) == EOpenWriters::Some) {
            return "a process holds it open for writing; it is imported once closed and left "
                   "alone for a second";
        }
        // A server that watches the folder may know more; without its events, the file's
        // modification time tells as much as the server itself takes from it.
        const auto readiness = CFolderWatch::ReadinessByModificationTime(
            CFolderWatch::ModificationTime(identity.iModifiedNanoseconds), m_now);
        if (readiness.bReady || !readiness.lookAgainAt) {
            return std::nullopt;
        }
        // Taking the settle time off the moment of the next look gives the moment of the last
        // change. With a settle time of 1 s and the next look due in 0.7 s, the file changed 0.3 s
        // ago. The max below keeps a time slightly ahead of the clock from showing as a negative
        // age.
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_now - (*readiness.lookAgainAt - CFolderWatch::kSettleTime));
        return (boost::format("it changed %.1f s ago; it is imported once left alone for a "
                              "second") %
                (std::max<std::int64_t>(age.count(), 0) / 1000.0))
            .str();
    }

    // A file written lately that would shrink its nominal roll to fewer than half the names waits
    // until it has been left alone for a while. One moved in does not, which the file does not
    // tell: the server then imports it at its next look.
    std::optional<std::string> ShrinkWait(const CDatabaseCsvDatabaseName& mapping, int iFd,
                                          const CFileIdentity& identity) const {
        const auto modified = CFolderWatch::ModificationTime(identity.iModifiedNanoseconds);
        // Three cases need no wait: another table, a file left alone long enough, and a
        // modification time so far ahead of the clock that waiting for it would have no sensible
        // end. The name of the table is compared without regard to case.
        if (!boost::iequals(mapping.table_name, "nominalroll") ||
            m_now >= modified + CRollShrink::kSettleTime ||
            modified >= m_now + CFolderWatch::kSettleTime) {
            return std::nullopt;
        }
        const auto shrink =
            RollShrinkOf(m_status.paths.sDatabaseFolder + "/" + mapping.database_name, iFd,
                         m_iBusyTimeoutMilliseconds);
        // Nothing to describe means no reason to hold the file back, and Classify goes on to the
        // plain waiting state.
        if (!shrink) {
            return std::nullopt;
        }
        return (boost::format("waits: %1%; it is imported once left alone for %2% s") %
                shrink->Describe() % CRollShrink::kSettleTime.count())
            .str();
    }

    // A cause that makes every import of the file fail, as far as the files show it. The file's
    // header is read with the import's own check, within its bound; its bytes are not all read
    // on every look.
    std::optional<std::string> ImportFailure(const CDatabaseCsvDatabaseName& mapping,
                                             const CMappingRowCheck& check, int iFd,
                                             const std::string& sPath) const {
        // Tested first because it holds for all files alike, whatever their row or header says.
        if (!CanRun(m_status.paths.sSqliteCmd)) {
            return "the sqlite3 shell `" + m_status.paths.sSqliteCmd +
                   "` does not exist or is not executable";
        }
        // The problem found by CheckMappingRow, held back until the file had passed the checks
        // before this one.
        if (check.eOutcome == CMappingRowCheck::EOutcome::Fails) {
            return check.sProblem;
        }
        if (check.eOutcome != CMappingRowCheck::EOutcome::Sound) {
            return std::nullopt; // unknown: the import may still succeed
        }
        try {
            if (const auto refusal = CCsvFileCheck(mapping).Header(iFd, sPath)) {
                return refusal->sReason + "; " + refusal->sFollowUp;
            }
        } catch (const std::system_error& e) {
            // A read error found here becomes the failure's reason and does not end the whole
            // status.
            return sPath + " cannot be read: " + e.code().message();
        }
        return std::nullopt;
    }

    const boost::gregorian::date m_dToday;
    // Used only to judge the age of waiting files, which is why ReadConflictStatus can pass a
    // default time.
    const std::chrono::system_clock::time_point m_now;
    const int m_iBusyTimeoutMilliseconds;
    // The process that serves the database folder, when one does.
    const std::optional<pid_t> m_serverHolder;
    // May be null, in which case each roll is read afresh; the caller owns it, and it has to
    // outlive the reader.
    CConflictStatusCache* const m_pCache;
    CServerStatus m_status;
    std::set<boost::gregorian::date> m_setHolidays;
    // The conflicts whose roll databases are read.
    std::vector<std::size_t> m_aiServed;
    // By the file name with its ASCII letters lower-cased.
    std::map<std::string, MappingRow> m_mapMapping;
    // Stays false until ReadMapping has run to its end; Classify trusts the map only then.
    bool m_bMappingRead = false;
};

} // namespace

const char* StateName(EWaitingState eState) {
    switch (eState) {
    case EWaitingState::Unmapped:
        return "unmapped";
    case EWaitingState::BeingWritten:
        return "being written";
    case EWaitingState::Failed:
        return "failed";
    case EWaitingState::Unreadable:
        return "unreadable";
    // Leaves the switch for the return at the end, so the function has a result for any value.
    case EWaitingState::Waiting:
        break;
    }
    return "waiting";
}

std::optional<CConflictStatus>
CConflictStatusCache::Find(const std::string& sDatabasePath,
                           const boost::gregorian::date& dToday) const {
    // The file's identity is asked for last, and only when an entry for the same day exists. The
    // day counts because today's times and opening names change with it even if the database does
    // not. The caller gets a copy it may change.
    const auto it = m_mapKept.find(sDatabasePath);
    if (it == m_mapKept.end() || it->second.dToday != dToday ||
        it->second.identity != DatabaseIdentityOf(sDatabasePath)) {
        return std::nullopt;
    }
    return it->second.status;
}

void CConflictStatusCache::Keep(const std::string& sDatabasePath,
                                const boost::gregorian::date& dToday,
                                const CDatabaseIdentity& identity, const CConflictStatus& status) {
    // One entry per path: a new day or a changed database replaces the old one. The identity is
    // the one taken before the read, so a write during the read makes the next Find miss.
    m_mapKept[sDatabasePath] = {dToday, identity, status};
}

CServerStatus ReadServerStatus(const CServerPaths& paths, const boost::gregorian::date& dToday,
                               std::chrono::system_clock::time_point now,
                               int iBusyTimeoutMilliseconds, CConflictStatusCache* pCache) {
    return CStatusReader(paths, dToday, now, iBusyTimeoutMilliseconds, pCache).Read(true);
}

CServerStatus ReadConflictStatus(const CServerPaths& paths, const boost::gregorian::date& dToday,
                                 int iBusyTimeoutMilliseconds, CConflictStatusCache* pCache) {
    // The default time is not used, since false leaves out the waiting files; the mapping is not
    // read either.
    return CStatusReader(paths, dToday, {}, iBusyTimeoutMilliseconds, pCache).Read(false);
}
