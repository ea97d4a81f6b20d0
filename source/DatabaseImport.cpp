#include "Database.h"

#include "ProcessRunner.h"
#include "SqliteShellArguments.h"
#include "TempScriptFile.h"
#include "TextReplace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <system_error>

namespace {

// What the script prints on standard output, so that the server knows how far the shell got: a
// shell that exits 0 without printing them imported nothing.
constexpr const char* kStagedMarker = "korvel-import-staged";
constexpr const char* kCommittedMarker = "korvel-import-committed";
// The rows of a nominal roll whose id is not a unique integer: "prefix|count|row|quoted id".
constexpr const char* kWrongIdsPrefix = "korvel-wrong-ids|";

// Stops at the first failing line inside one transaction, so a failed import leaves the target
// and the staging table as they were. BEGIN IMMEDIATE takes the write lock first, so that the
// time-out waits for another process's lock instead of failing at once. Once the rows are staged
// the script tells the server and reads its answer from standard input: the commit, or the end of
// the input, which leaves the transaction to be rolled back. %2% is the CSV file's path as a
// dot-command argument, %6% the check of the nominal roll's ids or nothing.
constexpr const char* kImportScript = ".bail on\n"
                                      ".timeout %5%\n"
                                      "BEGIN IMMEDIATE;\n"
                                      "drop table if exists csv%1%;\n"
                                      ".mode csv\n"
                                      ".separator |\n"
                                      ".import %2% csv%1%\n"
                                      "delete from %1%;\n"
                                      "insert into %1% (%3%) \n"
                                      "\tSELECT %4% FROM csv%1%;\n"
                                      "%6%"
                                      ".print %7%\n"
                                      ".read /dev/stdin\n";

// The wall keys its rows by the nominal roll's id: a roll whose ids are not unique integers would
// lose people from the wall or stop every rebuild. Counts the rows that are wrong, prints the
// count with the first of them, and fails when there is one.
constexpr const char* kNominalRollIdCheck =
    "CREATE TEMP TABLE korvel_wrong_ids AS SELECT (SELECT count(*) FROM %1%) - "
    "(SELECT count(DISTINCT id) FROM %1% WHERE typeof(id) = 'integer') AS wrong;\n"
    ".mode list\n"
    "SELECT '%2%' || wrong || '|' || (SELECT row || '|' || "
    "replace(replace(substr(quote(id), 1, 100), char(13), '\\r'), char(10), '\\n') "
    "FROM (SELECT row_number() OVER (ORDER BY rowid) AS row, id, typeof(id) AS type, "
    "row_number() OVER (PARTITION BY id ORDER BY rowid) AS seen FROM %1%) "
    "WHERE type <> 'integer' OR seen > 1 ORDER BY row LIMIT 1) "
    "FROM korvel_wrong_ids WHERE wrong > 0;\n"
    "CREATE TEMP TABLE korvel_id_guard (wrong INTEGER "
    "CONSTRAINT \"every id a unique integer\" CHECK (wrong = 0));\n"
    "INSERT INTO korvel_id_guard SELECT wrong FROM korvel_wrong_ids;\n";

// The shell's error output as one log line.
std::string OneLine(std::string sText) {
    while (!sText.empty() && sText.back() == '\n') {
        sText.pop_back();
    }
    ReplaceAll(sText, "\n", " ");
    return sText;
}

// "3|17|'x'" as the line that tells an operator what is wrong.
std::string WrongIdsLine(const std::string& sTableName, const std::string& sReport) {
    const auto iCount = sReport.find('|');
    const auto iRow = sReport.find('|', iCount + 1);
    if (iCount == std::string::npos || iRow == std::string::npos) {
        return sTableName + ": some rows have an id that is not a unique integer";
    }
    return (boost::format("%1% rows of %2% have an id that is not a unique integer; the first is "
                          "row %3% of the file, id %4%") %
            sReport.substr(0, iCount) % sTableName % sReport.substr(iCount + 1, iRow - iCount - 1) %
            sReport.substr(iRow + 1))
        .str();
}

} // namespace

CImportResult CDatabase::ImportCsvFile(const std::string& sCsvFilePath,
                                       const std::string& sDatabaseName,
                                       const std::string& sTableName,
                                       const std::string& sCsvColNames,
                                       const std::string& sDestinationColNames,
                                       const CImportSource& source) const {
    const bool bNominalRoll = boost::iequals(sTableName, "nominalroll");
    const std::string sIdCheck =
        bNominalRoll ? (boost::format(kNominalRollIdCheck) % sTableName % kWrongIdsPrefix).str()
                     : std::string();
    const std::string& sReadPath = source.sReadPath.empty() ? sCsvFilePath : source.sReadPath;
    const std::string sData = (boost::format(kImportScript) % sTableName %
                               DotCommandPath(sReadPath) % sDestinationColNames % sCsvColNames %
                               m_iBusyTimeoutMilliseconds % sIdCheck % kStagedMarker)
                                  .str();
    std::string sTempFilePath;
    CImportResult result{EImportResult::Failed, "the import script could not be written"};
    if (WriteTempFile(sTempFilePath, sData)) {
        result = ExecuteSqliteCmd(GetDatabaseFilePath(sDatabaseName), sTempFilePath, sTableName,
                                  source.isUnchanged);
        DeleteTempFile(sTempFilePath);
    }
    if (result.eResult == EImportResult::Failed) {
        LogMessage(ELogLevel::Error, "unable to import csv file: " + sCsvFilePath + " database: " + sDatabaseName);
        LogAdvice(ELogLevel::Error, WriteAccessAdvice(GetDatabaseFilePath(sDatabaseName)));
    }
    return result;
}

CImportResult CDatabase::ExecuteSqliteCmd(const std::string& sDatabasePath,
                                          const std::string& sScriptPath,
                                          const std::string& sTableName,
                                          const std::function<bool()>& isUnchanged) const {
    // The log shows the command line an operator would type; the shell itself gets the argument
    // vector, with nothing in between that could read the paths differently.
    const std::string sParameters =
        (boost::format("\"%1%\" \".read %2%\"") % sDatabasePath % sScriptPath).str();
    LogMessage(ELogLevel::Info, m_sPathSqliteCmd + " " + sParameters);
    try {
        CChildProcess shell(SqliteShellArguments(m_sPathSqliteCmd, sDatabasePath, sScriptPath),
                            CChildProcess::EStreams::Pipes);
        std::string sWrongIds;
        bool bStaged = false;
        while (const auto sLine = shell.ReadLine()) {
            if (*sLine == kStagedMarker) {
                bStaged = true;
                break;
            }
            if (sLine->starts_with(kWrongIdsPrefix)) {
                sWrongIds = sLine->substr(std::string(kWrongIdsPrefix).size());
            }
        }
        // The file is read: its rows are committed only when it is still the file that was
        // claimed. Otherwise the end of the input rolls the transaction back.
        const bool bWithdrawn = bStaged && isUnchanged && !isUnchanged();
        if (bStaged && !bWithdrawn) {
            shell.Write((boost::format("COMMIT;\n.print %1%\n") % kCommittedMarker).str());
        }
        shell.CloseInput();
        bool bCommitted = false;
        while (const auto sLine = shell.ReadLine()) {
            bCommitted = bCommitted || *sLine == kCommittedMarker;
        }
        const CProcessResult process = shell.Wait();
        const std::string sShellSays =
            (boost::format("sqlite shell %1%: ") % process.Describe()).str();
        if (process.Succeeded() && (bCommitted || bWithdrawn)) {
            if (!process.errorOutput.Empty()) {
                // Imported all the same: the warnings (a short row, say) are worth a look.
                LogMessage(ELogLevel::Warning, sShellSays + OneLine(process.errorOutput.Text()));
            }
            return {bCommitted ? EImportResult::Imported : EImportResult::Withdrawn, {}};
        }
        std::string sReason = sShellSays + (process.errorOutput.Empty()
                                                ? "the shell did not confirm the import; is " +
                                                      m_sPathSqliteCmd + " the sqlite3 shell?"
                                                : OneLine(process.errorOutput.Text()));
        LogMessage(ELogLevel::Error, sReason);
        if (!sWrongIds.empty()) {
            const std::string sWrongIdsLine = WrongIdsLine(sTableName, sWrongIds);
            LogMessage(ELogLevel::Error, sWrongIdsLine);
            sReason += " " + sWrongIdsLine;
        }
        return {EImportResult::Failed, sReason};
    } catch (const std::system_error& e) {
        LogMessage(ELogLevel::Error, e.code().message());
        return {EImportResult::Failed, e.code().message()};
    }
}
