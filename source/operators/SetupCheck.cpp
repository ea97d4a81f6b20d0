/*
 * Collects findings on whether a server could work with the settings it is given, each with a
 * level and a text that mostly tells the remedy. CheckSetup builds one CSetupCheck, whose
 * constructor reads the paths and whose Run goes through the settings file, databases, drop
 * folder, sqlite3 shell and temporary folder. The steps add to one shared list and go on after a
 * failure; a step is left out only where an earlier one shows that it has nothing to look at, such
 * as the tables of a database that cannot be opened. FindingLine turns a finding into one line of
 * text.
 */
#include "operators/SetupCheck.h"

#include "database/ConflictRows.h"
#include "database/Database.h"
#include "database/DatabaseNames.h"
#include "database/DatabaseRecords.h"
#include "database/ExpectedTables.h"
#include "database/SchemaFile.h"
#include "intake/ClaimFolder.h"
#include "log/ControlCharacters.h"
#include "operators/MappingRowCheck.h"
#include "platform/FileAccess.h"
#include "platform/FileKind.h"
#include "platform/FolderHandle.h"
#include "platform/HotJournal.h"
#include "platform/ProcessRunner.h"
#include "settings/ServerPaths.h"
#include "settings/SettingsLocation.h"
#include "settings/StartupReport.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <boost/format.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace {

using ELevel = CFinding::ELevel;
using Format = boost::format;

// For messages only: a backtick inside the name is not escaped, so the result must not go into an
// SQL statement.
std::string Quoted(const std::string& sName) {
    return "`" + sName + "`";
}

// The oldest shell whose .import takes --schema, with which an import stages its rows.
constexpr std::array<int, 3> kOldestShell{3, 32, 0};

// The version at the start of "3.40.1 2022-12-28 ...", or nothing when it does not start so.
std::optional<std::array<int, 3>> ShellVersion(const std::string& sVersionLine) {
    std::array<int, 3> version{};
    // Starts as a space so that a line ending right after the third number passes too: for
    // "3.40.1" sscanf reads three values and leaves cAfter alone. For "3.40.1 2022-12-28" it reads
    // the space itself, and for "3.40.1-x" it reads '-', which is refused below.
    char cAfter = ' ';
    const int iRead = std::sscanf(sVersionLine.c_str(), "%d.%d.%d%c", &version[0], &version[1],
                                  &version[2], &cAfter);
    // Fewer than three numbers, as in "3.40", leave part of the version at zero, so that is no
    // version either.
    if (iRead < 3 || cAfter != ' ') {
        return std::nullopt;
    }
    return version;
}

// Serves one check: Run hands its findings away, so a second Run on the same object would not have
// a list to rely on. It keeps a reference to the location, which must outlive it.
class CSetupCheck {
public:
    // ReadServerPaths fills m_asValueWarning while m_paths is being initialized. Members are
    // initialized in the order of their declaration, not of this list, so m_asValueWarning must
    // stay declared before m_paths; otherwise the warnings would go into a vector not yet
    // constructed.
    CSetupCheck(const CSettingsLocation& location, int iBusyTimeoutMilliseconds)
        : m_location(location), m_paths(ReadServerPaths(location, m_asValueWarning)),
          m_iBusyTimeoutMilliseconds(iBusyTimeoutMilliseconds), m_sUser(EffectiveUserName()) {}

    // The order is that of the report, starting with the user whose permissions the later findings
    // depend on. Only the databases hang on an earlier answer, that their folder exists; the drop
    // folder, the shell and the temporary folder are looked at whatever was found before.
    std::vector<CFinding> Run() {
        CheckUser();
        CheckSettingsFile();
        if (CheckDatabaseFolder()) {
            CheckDatabases();
        }
        CheckDropFolder();
        CheckShell();
        CheckTemporaryFolder();
        return std::move(m_aFinding);
    }

private:
    void Add(ELevel eLevel, const std::string& sText) { m_aFinding.push_back({eLevel, sText}); }
    // Takes a format once all its arguments are fed; boost::format throws from str() when one is
    // missing. A placeholder may stand several times for one argument, as %2% does in "%2% does
    // not exist; create it with: sqlite3 %2%". Paths and names go in as arguments, because a
    // percent sign within the format string itself would be read as a directive.
    void Add(ELevel eLevel, const Format& text) { Add(eLevel, text.str()); }

    // Whose permissions the findings below are: they hold for a server that runs as that user.
    void CheckUser() {
        if (IsSuperUser()) {
            Add(ELevel::Ok, "the permissions below are those of root, who may read and write "
                            "everything; run --check as the server's user (sudo -u korvelwall "
                            "korvelwall-server --check ...) to check that user's");
        } else {
            Add(ELevel::Ok, "the permissions below are those of user `" + m_sUser +
                                "`, who runs this check; they hold for a server that runs as `" +
                                m_sUser + "`");
        }
    }

    // Joins two sources: what is found about the file as a whole, asked for here, and what was
    // wrong with single values, gathered when the constructor read the paths. The log's levels
    // become those of a finding, where any level other than Info and Warning counts as an error.
    void CheckSettingsFile() {
        for (const CSettingsFinding& finding : SettingsFileFindings(m_location)) {
            Add(finding.eLevel == ELogLevel::Info      ? ELevel::Ok
                : finding.eLevel == ELogLevel::Warning ? ELevel::Warning
                                                       : ELevel::Error,
                finding.sText);
        }
        for (const std::string& sWarning : m_asValueWarning) {
            Add(ELevel::Warning, sWarning);
        }
    }

    // True when the databases can be looked at.
    bool CheckDatabaseFolder() {
        const std::string& sFolder = m_paths.sDatabaseFolder;
        if (!IsFolder(sFolder)) {
            Add(ELevel::Error, Format("the database folder %1% does not exist; create it, or "
                                      "correct PathDatabase in %2%") %
                                   sFolder % m_paths.sSettingsFile);
            return false;
        }
        // A folder that cannot be written is an error but does not end the check: the databases
        // are opened read-only here, so they can still be looked at, and the report then names
        // their problems in the same run.
        if (!CanWrite(sFolder)) {
            Add(ELevel::Error, Format("the database folder %1% is not writable by user `%2%`; the "
                                      "server writes its databases, their journals and its lock "
                                      "file there: give that user write permission on it") %
                                   sFolder % m_sUser);
        } else {
            Add(ELevel::Ok, "the database folder " + sFolder + " exists and is writable");
        }
        CheckOthersMayWrite("the database folder", sFolder,
                            "replace or remove metadata.sl3, the roll databases that display "
                            "clients read and their snapshots");
        return true;
    }

    // A folder that others may write and that is not the server's user's: they could change
    // what the server works on. The package makes both folders the server's user's, writable by
    // its group of operators.
    void CheckOthersMayWrite(const char* sWhat, const std::string& sPath,
                             const std::string& sCould) {
        // Silent when the access cannot be found out, when the folder belongs to the user of this
        // check, or when neither its group nor everyone may write it. A folder of another owner
        // with mode 0755 therefore gives no warning, and one with mode 0775 gives one that names
        // the group.
        const auto access = WriteAccessOf(sPath);
        if (!access || access->bOwnedByThisUser ||
            (!access->bGroupMayWrite && !access->bEveryoneMayWrite)) {
            return;
        }
        // Everyone's permission is the wider one and is named alone when both are set, as with
        // mode 0777.
        const std::string sWho = access->bEveryoneMayWrite
                                     ? "every user"
                                     : "the users of group `" + access->sGroup + "`";
        Add(ELevel::Warning,
            Format("%1% %2% belongs to user `%3%`, not to the server's user `%4%`, and %5% may "
                   "write it: they can %6%; give it to user `%4%` (chown), or take their write "
                   "permission away (chmod go-w)") %
                sWhat % sPath % access->sOwner % m_sUser % sWho % sCould);
    }

    std::string DatabasePath(const std::string& sName) const {
        return m_paths.sDatabaseFolder + "/" + sName;
    }

    // The database opened read-only, or null with the reason found.
    std::unique_ptr<sqlite::connection> Open(const std::string& sWhat, const std::string& sPath,
                                             const std::string& sSchema) {
        // Asked before the open, so that a missing database gets the command that creates it
        // rather than SQLite's general message about a file it cannot open.
        if (!Exists(sPath)) {
            Add(ELevel::Error, Format("%1%%2% does not exist; create it with: sqlite3 %2% < %3%") %
                                   sWhat % sPath % sSchema);
            return nullptr;
        }
        if (const auto sOutside = LeadsOutOfFolder(m_paths.sDatabaseFolder, sPath)) {
            Add(ELevel::Error, sWhat + *sOutside +
                                   "; the server uses only the databases inside it: put the "
                                   "database itself in the folder");
            return nullptr;
        }
        // Found before the open, which would fail for a reader that may not roll the journal back.
        // It is a warning because the server's next start clears it, yet null is returned: the
        // tables and rows of this database stay unchecked in this run.
        if (HasHotJournal(sPath)) {
            Add(ELevel::Warning,
                Format("%1%%2% has a hot journal, %3%, left by a write that did not finish: "
                       "programs that may only read cannot open it until it is rolled back, "
                       "which the next start of the server does") %
                    sWhat % sPath % JournalPathOf(sPath));
            return nullptr;
        }
        try {
            auto pConnection = std::make_unique<sqlite::connection>(
                sPath, sqlite::open_mode::read_only_leaving_no_file);
            pConnection->busy_timeout(m_iBusyTimeoutMilliseconds);
            // Reading the schema shows a file that is no database.
            sqlite::query q_select(*pConnection, "select count(*) from sqlite_schema");
            // SQLite reads the file only when a statement needs it, so opening alone would succeed
            // on a text file. The count is not used; the step is there to throw, inside this try,
            // when the header or the schema cannot be read.
            q_select.step();
            return pConnection;
        } catch (const std::exception& e) {
            Add(ELevel::Error, sWhat + sPath + " cannot be read: " + e.what());
            return nullptr;
        }
    }

    // The tables and columns the server uses; the names of the tables that are complete.
    std::vector<std::string> CheckTables(sqlite::connection& conn, const std::string& sWhat,
                                         const std::string& sName,
                                         std::span<const CExpectedTable> aTable,
                                         const std::string& sSchema) {
        // Callers query a table only when it is in this list, so that a missing table or column is
        // reported as such and does not make a later select throw.
        std::vector<std::string> asComplete;
        bool bAll = true;
        for (const CExpectedTable& table : aTable) {
            const auto asColumn = ColumnsOf(conn, table.sName);
            // No columns is taken to mean no table. Its expected columns are then not gone
            // through, which would add one error for each of them to the one that matters.
            if (asColumn.empty()) {
                Add(ELevel::Error, Format("%1%%2% has no table `%3%`; create it from %4%") % sWhat %
                                       Quoted(sName) % table.sName % sSchema);
                bAll = false;
                continue;
            }
            bool bComplete = true;
            for (const char* sColumn : table.asColumn) {
                // The loop goes on after a missing column, so that one run names them all.
                if (!HasColumn(asColumn, sColumn)) {
                    Add(ELevel::Error,
                        Format("%1%table `%2%` of %3% has no column `%4%`; add it as %5% "
                               "defines it") %
                            sWhat % table.sName % Quoted(sName) % sColumn % sSchema);
                    bComplete = false;
                }
            }
            if (bComplete) {
                asComplete.emplace_back(table.sName);
            }
            bAll = bAll && bComplete;
        }
        // One ok for the whole database, and only when nothing was missing; a database with one
        // incomplete table gets just the errors, though its complete tables are still returned.
        if (bAll) {
            Add(ELevel::Ok, Format("%1%%2% has the tables the server uses, with their columns") %
                                sWhat % Quoted(sName));
        }
        return asComplete;
    }

    static bool Holds(const std::vector<std::string>& asTable, const char* sTable) {
        return std::find(asTable.begin(), asTable.end(), sTable) != asTable.end();
    }

    // Opens metadata.sl3 once and reads everything else from it: the conflicts lead to the roll
    // databases, the mapping to the rows that imports follow. The empty texts passed as sWhat are
    // the prefix of the messages, which for a roll database names its conflict.
    void CheckDatabases() {
        const std::string sPath = DatabasePath(CDatabase::kMetadataFileName);
        const std::string sSchema = SchemaFile("metadata.sql");
        const auto pMetadata = Open("", sPath, sSchema);
        if (!pMetadata) {
            return;
        }
        try {
            sqlite::connection& metadata = *pMetadata;
            const auto asTable =
                CheckTables(metadata, "", CDatabase::kMetadataFileName, MetadataTables(), sSchema);
            CheckUserVersion(metadata, "", sPath);
            // Holds comes first in each of these conditions, as counting the rows of a table that
            // is not there would throw and end the checks that follow within this try.
            if (Holds(asTable, "config") && Count(metadata, "select count(*) from config") == 0) {
                Add(ELevel::Warning, "table `config` of `metadata.sl3` has no row; no schedule is "
                                     "made until it holds the standard display times");
            }
            if (Holds(asTable, "conflict")) {
                CheckConflicts(metadata);
            }
            if (Holds(asTable, "csv_database_name")) {
                CheckMapping(metadata);
            }
        } catch (const std::exception& e) {
            Add(ELevel::Error, sPath + " cannot be read: " + e.what());
        }
    }

    static std::int64_t Count(sqlite::connection& conn, const std::string& sSelect) {
        sqlite::query q_select(conn, sSelect);
        return q_select.step().column_int64(0);
    }

    // Every access of the server writes the user version when it is not 1 yet.
    void CheckUserVersion(sqlite::connection& conn, const std::string& sWhat,
                          const std::string& sPath) {
        // A version of 1 already needs no write, so a read-only metadata.sl3 passes then. With a
        // version of 0, say, the first access would have to write and the missing permission is an
        // error.
        if (Count(conn, "pragma user_version") != 1 && !CanWrite(sPath)) {
            Add(ELevel::Error, Format("%1%%2% is not writable by user `%3%`, and the server sets "
                                      "its user version to 1: give that user write permission "
                                      "on it") %
                                   sWhat % sPath % m_sUser);
        }
    }

    void CheckConflicts(sqlite::connection& metadata) {
        // The accepted rows are collected first and their roll databases opened after
        // ReadConflictRows has returned, so that the read of `conflict` is not held up by the
        // checks of other files.
        std::vector<std::shared_ptr<CDatabaseConflict>> apConflict;
        bool bAny = false;
        ReadConflictRows(
            metadata,
            [&](std::shared_ptr<CDatabaseConflict> pConflict) {
                bAny = true;
                apConflict.push_back(std::move(pConflict));
            },
            [&](const CDatabaseConflict& refused) {
                // A refused row is a row too: without this, a table that holds nothing but refused
                // rows would also be reported as empty.
                bAny = true;
                Add(ELevel::Error, "conflict " + Quoted(refused.name) + ": " +
                                       kConflictOutsideFolder + ", not " +
                                       Quoted(refused.database_file));
            });
        if (!bAny) {
            Add(ELevel::Warning, "table `conflict` of `metadata.sl3` has no row; no schedule is "
                                 "made");
        }
        for (const auto& pConflict : apConflict) {
            // Done once for each conflict, so a file named by two conflicts is checked twice, each
            // time with the findings under that conflict's name.
            CheckRollDatabase("conflict " + Quoted(pConflict->name) + ": ",
                              pConflict->database_file);
        }
    }

    void CheckRollDatabase(const std::string& sWhat, const std::string& sFile) {
        const std::string sPath = DatabasePath(sFile);
        const std::string sSchema = SchemaFile("roll.sql");
        const auto pRoll = Open(sWhat, sPath, sSchema);
        if (!pRoll) {
            return;
        }
        try {
            // The list of complete tables is not needed here, as no rows of a roll are read.
            CheckTables(*pRoll, sWhat, sFile, RollTables(), sSchema);
            // Asked whatever the user version is, unlike for metadata.sl3: the server writes the
            // rolls in its ordinary work, so the permission is needed in any case.
            if (!CanWrite(sPath)) {
                Add(ELevel::Error, Format("%1%%2% is not writable by user `%3%`; the imports, wall "
                                          "rebuilds and schedules write it: give that user write "
                                          "permission on it") %
                                       sWhat % sPath % m_sUser);
            }
        } catch (const std::exception& e) {
            Add(ELevel::Error, sWhat + sPath + " cannot be read: " + e.what());
        }
    }

    void CheckMapping(sqlite::connection& metadata) {
        // Rows are copied out so that the select ends with the block below, before the row checks,
        // which are given the database folder and the timeout, do their own work.
        std::vector<std::shared_ptr<const CDatabaseCsvDatabaseName>> apRow;
        {
            sqlite::query q_select(metadata,
                                   "select csv_file_name, database_name, table_name, "
                                   "csv_col_names, destination_col_names from csv_database_name");
            // The column numbers follow the order of the select, and the arguments that of the
            // constructor; a change to one needs the same change in the other, since all five are
            // strings and the compiler would not notice a swap.
            for (const sqlite::row pRow : q_select) {
                apRow.push_back(std::make_shared<const CDatabaseCsvDatabaseName>(
                    pRow.column<std::string>(0), pRow.column<std::string>(1),
                    pRow.column<std::string>(2), pRow.column<std::string>(3),
                    pRow.column<std::string>(4)));
            }
        }
        if (apRow.empty()) {
            Add(ELevel::Warning, "table `csv_database_name` of `metadata.sl3` has no row; no file "
                                 "of the drop folder is imported");
        }
        for (const auto& pRow : apRow) {
            CheckMappingRow(*pRow);
        }
    }

    void CheckMappingRow(const CDatabaseCsvDatabaseName& row) {
        const std::string sWhat = "mapping of " + Quoted(row.csv_file_name) + ": ";
        // The leading :: is needed: this method has the same name and hides the function outside
        // the class, so without it the call would not compile.
        const CMappingRowCheck check =
            ::CheckMappingRow(row, m_paths.sDatabaseFolder, m_iBusyTimeoutMilliseconds);
        switch (check.eOutcome) {
        case CMappingRowCheck::EOutcome::Sound:
            Add(ELevel::Ok, Format("%1%into `%2%` of %3%, columns %4%") % sWhat % row.table_name %
                                Quoted(row.database_name) % row.destination_col_names);
            break;
        case CMappingRowCheck::EOutcome::Refused:
            // The outcomes differ in what follows the problem: a refused row tells what the server
            // does with it, a failing one what to do about it, and an unreadable one only the
            // problem, as the row could not be judged.
            Add(ELevel::Error, sWhat + check.sProblem + "; the server refuses the row");
            break;
        case CMappingRowCheck::EOutcome::Fails:
            Add(ELevel::Error, sWhat + check.sProblem + "; " + check.sFix);
            break;
        case CMappingRowCheck::EOutcome::Unreadable:
            Add(ELevel::Error, sWhat + check.sProblem);
            break;
        }
    }

    void CheckDropFolder() {
        const std::string& sFolder = m_paths.sDropFolder;
        // Asked before anything else about the folder and final: a link is refused even when it
        // leads to a writable folder, so its target is not examined.
        if (FileKindAt(sFolder, false) == EFileKind::SymbolicLink) {
            Add(ELevel::Error, Format("the drop folder %1% is a symbolic link; the server takes "
                                      "files only from the folder itself: name the folder it "
                                      "leads to in PathCsvDropFolder in %2%") %
                                   sFolder % m_paths.sSettingsFile);
            return;
        }
        if (!IsFolder(sFolder)) {
            Add(ELevel::Error, Format("the drop folder %1% does not exist; create it, or correct "
                                      "PathCsvDropFolder in %2%") %
                                   sFolder % m_paths.sSettingsFile);
            return;
        }
        if (!CanWrite(sFolder)) {
            Add(ELevel::Error, Format("the drop folder %1% is not writable by user `%2%`; the "
                                      "server moves and deletes the files in it: give that user "
                                      "write permission on it") %
                                   sFolder % m_sUser);
        } else {
            Add(ELevel::Ok, "the drop folder " + sFolder + " exists and is writable");
        }
        CheckOthersMayWrite("the drop folder", sFolder,
                            "take away or replace the folder the server takes files aside in, "
                            "and every file delivered");
        // Reached also when the folder is not writable, so both problems can show in one run.
        // CFolderHandle opens the folder, and a failure to do so becomes a finding here instead of
        // ending the whole check.
        try {
            if (const auto sProblem = CClaimFolder::Problem(CFolderHandle(sFolder))) {
                Add(ELevel::Error, *sProblem);
            }
        } catch (const std::system_error& e) {
            Add(ELevel::Error,
                "the drop folder " + sFolder + " cannot be opened: " + e.code().message());
        }
    }

    void CheckShell() {
        const std::string& sShell = m_paths.sSqliteCmd;
        if (!CanRun(sShell)) {
            Add(ELevel::Error, Format("the sqlite3 shell %1% does not exist or is not executable; "
                                      "install sqlite3, or correct PathSqliteCmd in %2%") %
                                   sShell % m_paths.sSettingsFile);
            return;
        }
        try {
            // No start-up file: the check runs nothing but the version.
            CChildProcess shell({sShell, "-batch", "-init", "/dev/null", "-version"},
                                CChildProcess::EStreams::Pipes);
            // Closes the shell's input before its answer is awaited: a program that is not sqlite3
            // and reads its input then meets the end of it rather than waiting for more.
            shell.CloseInput();
            const std::string sVersion = shell.ReadLine().value_or("");
            const CProcessResult result = shell.Wait();
            // Both are needed: a program such as one that ignores its arguments may end with
            // success and print nothing, and another may print a line and fail.
            if (!result.Succeeded() || sVersion.empty()) {
                Add(ELevel::Error, Format("the sqlite3 shell %1% does not run as one (%2%, no "
                                          "version); correct PathSqliteCmd in %3%") %
                                       sShell % result.Describe() % m_paths.sSettingsFile);
                return;
            }
            // Arrays compare number by number from the left, so 3.9.2 is older than 3.32.0, which
            // a comparison of the texts would get wrong, and 3.32.0 itself passes. A line from
            // which no version can be read is not compared; it goes into the ok finding as it
            // stands, for the reader to judge.
            if (const auto version = ShellVersion(sVersion); version && *version < kOldestShell) {
                Add(ELevel::Error, Format("the sqlite3 shell %1% is version %2%.%3%.%4%; imports "
                                          "need %5%.%6%.%7% or newer (.import --schema): install "
                                          "a newer sqlite3, or correct PathSqliteCmd in %8%") %
                                       sShell % (*version)[0] % (*version)[1] % (*version)[2] %
                                       kOldestShell[0] % kOldestShell[1] % kOldestShell[2] %
                                       m_paths.sSettingsFile);
                return;
            }
            Add(ELevel::Ok, "the sqlite3 shell " + sShell + " runs: " + sVersion);
        } catch (const std::exception& e) {
            Add(ELevel::Error, "the sqlite3 shell " + sShell + " does not run: " + e.what());
        }
    }

    void CheckTemporaryFolder() {
        std::error_code error;
        // The form with an error code does not throw for a missing folder but returns an empty
        // path, so the error is tested before the path is used. The folder comes from the
        // environment of this process, TMPDIR first, so the answer holds for a server started with
        // the same one.
        const std::string sFolder = std::filesystem::temp_directory_path(error).string();
        if (error) {
            Add(ELevel::Error, "there is no temporary folder for the import scripts and staging "
                               "databases (" +
                                   error.message() + "); set TMPDIR to a writable folder");
        } else if (!CanWrite(sFolder)) {
            Add(ELevel::Error, Format("the temporary folder %1% is not writable by user `%2%`; "
                                      "the imports stage their rows there: set TMPDIR to a "
                                      "writable folder") %
                                   sFolder % m_sUser);
        } else {
            Add(ELevel::Ok, "the temporary folder " + sFolder + " is writable");
        }
    }

    const CSettingsLocation& m_location;
    // What is wrong with a value of the settings file; filled as m_paths is read.
    std::vector<std::string> m_asValueWarning;
    // Declared after m_asValueWarning on purpose, as reading the paths writes into it.
    const CServerPaths m_paths;
    const int m_iBusyTimeoutMilliseconds;
    const std::string m_sUser;
    std::vector<CFinding> m_aFinding;
};

} // namespace

// The check lives only until the end of this statement, within the lifetime of the location it
// refers to; the findings are moved out of it.
std::vector<CFinding> CheckSetup(const CSettingsLocation& location, int iBusyTimeoutMilliseconds) {
    return CSetupCheck(location, iBusyTimeoutMilliseconds).Run();
}

std::string FindingLine(const CFinding& finding) {
    const char* sLevel = finding.eLevel == ELevel::Ok        ? "ok: "
                         : finding.eLevel == ELevel::Warning ? "warning: "
                                                             : "error: ";
    // The whole text is escaped, since it can hold names from the databases, paths and the shell's
    // own output: a line break in a conflict's name would otherwise split the finding in two.
    return sLevel + EscapeControlCharacters(finding.sText);
}
