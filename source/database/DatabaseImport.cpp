#include "database/Database.h"
#include "database/DatabaseAdvice.h"

#include "database/ImportScript.h"
#include "database/SqliteShellArguments.h"
#include "database/TempScriptFile.h"
#include "database/TextReplace.h"
#include "platform/ProcessFiles.h"
#include "platform/ProcessRunner.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// How often the window hears how far the shell has read.
constexpr std::chrono::milliseconds kProgressInterval{200};

// The shell's error output as one log line.
std::string OneLine(std::string sText) {
    while (!sText.empty() && sText.back() == '\n') {
        sText.pop_back();
    }
    ReplaceAll(sText, "\n", " ");
    return sText;
}

// The column names of the file's first line, as an operator reads them.
std::string HeaderColumns(const std::string& sPath) {
    std::ifstream file(sPath, std::ios::binary);
    std::string sHeader;
    std::getline(file, sHeader);
    if (!sHeader.empty() && sHeader.back() == '\r') {
        sHeader.pop_back();
    }
    ReplaceAll(sHeader, "|", ", ");
    return sHeader;
}

// What to do about a failure whose cause the shell named, or nothing.
std::string FollowUp(const std::string& sReason, const std::string& sCsvFilePath,
                     const std::string& sReadPath) {
    const auto sColumn = MissingColumnIn(sReason);
    if (!sColumn) {
        return {};
    }
    return "the header of " + sCsvFilePath + " lacks the mapped column " + *sColumn +
           "; the file's columns are: " + HeaderColumns(sReadPath);
}

} // namespace

CImportResult CDatabase::ImportCsvFile(const std::string& sCsvFilePath,
                                       const std::string& sDatabaseName,
                                       const std::string& sTableName,
                                       const std::string& sCsvColNames,
                                       const std::string& sDestinationColNames,
                                       const CImportSource& source) const {
    const std::string& sReadPath = source.sReadPath.empty() ? sCsvFilePath : source.sReadPath;
    const CImportScript script{sTableName, DotCommandPath(sReadPath), sCsvColNames,
                               sDestinationColNames, m_iBusyTimeoutMilliseconds};
    const auto tStart = std::chrono::steady_clock::now();
    std::string sTempFilePath;
    CImportResult result{EImportResult::Failed, "the import script could not be written",
                         std::nullopt, std::nullopt};
    if (WriteTempFile(sTempFilePath, script.Text())) {
        result = ExecuteSqliteCmd(GetDatabaseFilePath(sDatabaseName), sTempFilePath, sTableName,
                                  sCsvFilePath, {sReadPath, source.isUnchanged});
        DeleteTempFile(sTempFilePath);
    }
    if (result.eResult == EImportResult::Failed) {
        LogMessage(ELogLevel::Error,
                   "unable to import csv file: " + sCsvFilePath + " database: " + sDatabaseName);
        if (const std::string sFollowUp = FollowUp(result.sReason, sCsvFilePath, sReadPath);
            !sFollowUp.empty()) {
            LogMessage(ELogLevel::Error, sFollowUp);
        }
        LogAdvice(ELogLevel::Error, WriteAccessAdvice(GetDatabaseFilePath(sDatabaseName)));
    }
    if (result.eResult != EImportResult::Imported) {
        return result;
    }
    LogMessage(ELogLevel::Info,
               (boost::format("imported %1% rows from %2% into %3% of %4% in %5$.2f s") %
                result.iRows.value_or(0) % sCsvFilePath % sTableName % sDatabaseName %
                std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count())
                   .str());
    // A cut-off export would empty the wall of everybody it lacks.
    if (boost::iequals(sTableName, "nominalroll") && result.iRowsBefore && result.iRows &&
        *result.iRows * 2 < *result.iRowsBefore) {
        LogMessage(ELogLevel::Warning,
                   (boost::format("the nominal roll of %1% now has %2% names, fewer than half of "
                                  "the %3% it had") %
                    sDatabaseName % *result.iRows % *result.iRowsBefore)
                       .str());
    }
    return result;
}

CImportResult CDatabase::ExecuteSqliteCmd(const std::string& sDatabasePath,
                                          const std::string& sScriptPath,
                                          const std::string& sTableName,
                                          const std::string& sCsvFilePath,
                                          const CImportSource& source) const {
    // The log shows the command line an operator would type; the shell itself gets the argument
    // vector, with nothing in between that could read the paths differently.
    const std::string sParameters =
        (boost::format("\"%1%\" \".read %2%\"") % sDatabasePath % sScriptPath).str();
    LogMessage(ELogLevel::Info, m_sPathSqliteCmd + " " + sParameters);
    try {
        CChildProcess shell(SqliteShellArguments(m_sPathSqliteCmd, sDatabasePath, sScriptPath),
                            CChildProcess::EStreams::Pipes);
        std::error_code sizeError;
        const auto iFileSize = std::filesystem::file_size(source.sReadPath, sizeError);
        const std::string sActivity = "importing " + sCsvFilePath;
        ReportActivity(sActivity);
        shell.WhileWaiting(kProgressInterval, [&] {
            if (const auto iOffset = OpenFileOffset(shell.Pid(), source.sReadPath);
                iOffset && !sizeError && iFileSize > 0) {
                ReportActivity(sActivity, static_cast<int>(100 * *iOffset /
                                                           static_cast<long long>(iFileSize)));
            }
        });
        CImportReport report(sTableName);
        while (!report.IsStaged()) {
            const auto sLine = shell.ReadLine();
            if (!sLine) {
                break;
            }
            report.Take(*sLine);
        }
        // The file is read: its rows are committed only when it is still the file that was
        // claimed. Otherwise the end of the input rolls the transaction back.
        const bool bWithdrawn = report.IsStaged() && source.isUnchanged && !source.isUnchanged();
        if (report.IsStaged() && !bWithdrawn) {
            shell.Write(CommitAnswer());
        }
        shell.CloseInput();
        while (const auto sLine = shell.ReadLine()) {
            report.Take(*sLine);
        }
        const CProcessResult process = shell.Wait();
        const std::string sShellSays =
            (boost::format("sqlite shell %1%: ") % process.Describe()).str();
        if (process.Succeeded() && (report.IsCommitted() || bWithdrawn)) {
            if (!process.errorOutput.Empty()) {
                // Imported all the same: the warnings (a short row, say) are worth a look.
                LogMessage(ELogLevel::Warning, sShellSays + OneLine(process.errorOutput.Text()));
            }
            return {report.IsCommitted() ? EImportResult::Imported : EImportResult::Withdrawn,
                    {},
                    report.RowsBefore(),
                    report.Rows()};
        }
        std::string sReason = sShellSays + (process.errorOutput.Empty()
                                                ? "the shell did not confirm the import; is " +
                                                      m_sPathSqliteCmd + " the sqlite3 shell?"
                                                : OneLine(process.errorOutput.Text()));
        LogMessage(ELogLevel::Error, sReason);
        if (!report.WrongIds().empty()) {
            LogMessage(ELogLevel::Error, report.WrongIds());
            sReason += " " + report.WrongIds();
        }
        return {EImportResult::Failed, sReason, std::nullopt, std::nullopt};
    } catch (const std::system_error& e) {
        LogMessage(ELogLevel::Error, e.code().message());
        return {EImportResult::Failed, e.code().message(), std::nullopt, std::nullopt};
    }
}
