// The import of the database object, defined beside the wall order: the roll and the wall change
// together, in one step that display clients see as one commit.

#include "database/Database.h"
#include "database/NominalRollIds.h"
#include "database/StagedRows.h"
#include "database/StagingFile.h"
#include "database/TempScriptFile.h"
#include "platform/RegularFile.h"
#include "platform/TempFile.h"
#include "settings/StartupReport.h"
#include "sqlite/transaction.h"
#include "wall/PreparedRoll.h"
#include "wall/RollPreparation.h"
#include "wall/WallOrder.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <chrono>
#include <optional>

CImportResult CDatabase::ImportCsvFile(const std::string& sCsvFilePath,
                                       const std::string& sDatabaseName,
                                       const std::string& sTableName,
                                       const std::string& sCsvColNames,
                                       const std::string& sDestinationColNames,
                                       const CImportSource& source) const {
    const auto tStart = std::chrono::steady_clock::now();
    CImportResult result{EImportResult::Failed, {}, std::nullopt, std::nullopt, std::nullopt};
    std::string sFollowUp;
    try {
        if (const auto refusal = RollDatabaseRefusal(sDatabaseName)) {
            LogMessage(ELogLevel::Error, refusal->sReason);
            result.sReason = refusal->sReason;
            sFollowUp = refusal->sFollowUp;
        } else {
            CFileDescriptor opened;
            if (source.iReadFd < 0) {
                opened = OpenRegularFile(sCsvFilePath);
            }
            const CStagingFile staging;
            // A nominal roll's import is made ready as far as it can be while the shell reads.
            std::optional<CRollPreparation> preparation;
            if (boost::iequals(sTableName, "nominalroll")) {
                preparation.emplace(GetDatabaseFilePath(sDatabaseName), m_iBusyTimeoutMilliseconds);
            }
            const SStaging staged = StageCsvFile(staging.Path(), sCsvFilePath,
                                                 opened.IsValid() ? opened.Get() : source.iReadFd,
                                                 sTableName, sCsvColNames, source);
            result.sReason = staged.sReason;
            sFollowUp = staged.sFollowUp;
            if (staged.eEnd == SStaging::EEnd::Stopped) {
                result.eResult = EImportResult::Withdrawn;
            } else if (staged.eEnd == SStaging::EEnd::Staged) {
                result = ReplaceFromStaging(staging.Path(), sDatabaseName, sTableName, sCsvColNames,
                                            sDestinationColNames, source.mayCommit,
                                            preparation ? &*preparation : nullptr);
            }
        }
    } catch (const CTempFileError& e) {
        LogTempFileError(e);
        result.sReason = e.what();
    } catch (const CNotRegularFile& e) {
        LogMessage(ELogLevel::Error, e.what());
        result.sReason = e.what();
    } catch (const std::system_error& e) {
        LogMessage(ELogLevel::Error, e.what());
        result.sReason = e.what();
    }
    if (result.eResult == EImportResult::Failed) {
        LogMessage(ELogLevel::Error,
                   "unable to import csv file: " + sCsvFilePath + " database: " + sDatabaseName);
        if (!sFollowUp.empty()) {
            LogMessage(ELogLevel::Error, sFollowUp);
        }
        LogAdvice(ELogLevel::Error, WriteAccessAdvice(GetDatabaseFilePath(sDatabaseName)));
        LogAdvice(ELogLevel::Error, MissingShellAdvice(m_sPathSqliteCmd));
    }
    if (result.eResult != EImportResult::Imported) {
        return result;
    }
    LogMessage(ELogLevel::Info,
               (boost::format("imported %1% rows from %2% into %3% of %4% in %5$.2f s") %
                result.iRows.value_or(0) % sCsvFilePath % sTableName % sDatabaseName %
                std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count())
                   .str());
    if (result.changes) {
        LogMessage(ELogLevel::Info, "the nominal roll of " + sDatabaseName +
                                        " changed: " + result.changes->Describe());
    }
    return result;
}

namespace {

// What the import of a nominal roll through a copy of the roll database needs to know of it.
struct SRollImport {
    const std::string& sDatabaseName;
    const std::string& sStagingPath;
    const std::string& sTableName;
    const std::string& sCsvColNames;
    const std::string& sDestinationColNames;
    const std::function<bool()>& mayCommit;
};

// Imports a nominal roll through a copy of the roll database made ready while display clients may
// place poppies: the import, or nothing when the roll or wall is of a kind that only a transaction
// on the roll database covers, or another program changed more than poppies meanwhile. Throws
// sqlite_error with sErrorPrefix set to the step that failed.
std::optional<CImportResult> ImportThroughCopy(const SRollImport& roll,
                                               CRollPreparation& preparation,
                                               sqlite::connection& conn,
                                               std::string& sErrorPrefix) {
    CPreparedRoll& prepared = preparation.Get();
    if (!prepared.IsCovered()) {
        return std::nullopt;
    }
    prepared.CopyStagedRows(roll.sStagingPath, roll.sTableName, roll.sCsvColNames,
                            roll.sDestinationColNames);
    sErrorPrefix = "exception update display index " + roll.sDatabaseName + ": ";
    ReportActivity("rebuilding the wall of " + roll.sDatabaseName);
    CPreparedRoll::SOrdered ordered = prepared.OrderWall(roll.sTableName);
    if (!ordered.sWrongIds.empty()) {
        LogMessage(ELogLevel::Error, ordered.sWrongIds);
        return CImportResult{EImportResult::Failed, ordered.sWrongIds, std::nullopt, std::nullopt,
                             std::nullopt};
    }
    sErrorPrefix = "exception import csv file " + roll.sDatabaseName + ": ";
    if (!prepared.IsCovered()) {
        return std::nullopt;
    }
    // The rows are ready: they count only when it is still the file that was claimed.
    if (roll.mayCommit && !roll.mayCommit()) {
        return CImportResult{
            EImportResult::Withdrawn, {}, std::nullopt, std::nullopt, std::nullopt};
    }
    const auto replaced = prepared.SwapIn(conn, ordered.changes);
    if (!replaced) {
        return std::nullopt;
    }
    return CImportResult{
        EImportResult::Imported, {}, replaced->iRowsBefore, replaced->iRows, ordered.changes};
}

} // namespace

CImportResult CDatabase::ReplaceFromStaging(const std::string& sStagingPath,
                                            const std::string& sDatabaseName,
                                            const std::string& sTableName,
                                            const std::string& sCsvColNames,
                                            const std::string& sDestinationColNames,
                                            const std::function<bool()>& mayCommit,
                                            CRollPreparation* pPreparation) const {
    const std::string sPath = GetDatabaseFilePath(sDatabaseName);
    // Which step failed decides the line: a failed rebuild reads as every failed rebuild does.
    std::string sErrorPrefix = "exception import csv file " + sDatabaseName + ": ";
    try {
        RefuseOutsideFolder(sPath);
        // An import never makes a roll database.
        sqlite::connection conn(sPath, sqlite::open_mode::read_write);
        conn.busy_timeout(m_iBusyTimeoutMilliseconds);
        SetUserVersion(conn);
        CStagedRows staged(conn, sStagingPath);
        const bool bNominalRoll = boost::iequals(sTableName, "nominalroll");
        if (pPreparation != nullptr) {
            // A nominal roll and its wall are made ready before the write lock is taken, as far
            // as they can be, so that display clients can place poppies meanwhile.
            if (auto result = ImportThroughCopy({sDatabaseName, sStagingPath, sTableName,
                                                 sCsvColNames, sDestinationColNames, mayCommit},
                                                *pPreparation, conn, sErrorPrefix)) {
                return *result;
            }
        }
        // Anything else is replaced, and the wall rebuilt, within one transaction.
        sqlite::transaction transaction(conn);
        std::optional<CRollChanges> changes;
        std::optional<CRollFingerprint> rollBefore;
        if (bNominalRoll) {
            rollBefore.emplace(conn);
        }
        const CStagedRows::SReplaced replaced =
            staged.ReplaceTable(sTableName, sCsvColNames, sDestinationColNames);
        // The poppies the changes count are read from the wall, as its rebuild reads them.
        sErrorPrefix = "exception update display index " + sDatabaseName + ": ";
        if (bNominalRoll) {
            // Before the rebuild takes the poppies of the people who left; the same read of the
            // new roll counts its wrong ids.
            changes = rollBefore->ChangesTo(conn);
            rollBefore.reset();
            if (changes->iWrongIds > 0) {
                const std::string sWrongIds = WrongIdsOf(conn, sTableName, changes->iWrongIds);
                LogMessage(ELogLevel::Error, sWrongIds);
                return {EImportResult::Failed, sWrongIds, std::nullopt, std::nullopt, std::nullopt};
            }
        }
        ReportActivity("rebuilding the wall of " + sDatabaseName);
        CWallOrder(conn).RebuildInTransaction();
        sErrorPrefix = "exception import csv file " + sDatabaseName + ": ";
        // The file is read and its rows are in place: they count only when it is still the file
        // that was claimed. Otherwise the transaction rolls back.
        if (mayCommit && !mayCommit()) {
            return {EImportResult::Withdrawn, {}, std::nullopt, std::nullopt, std::nullopt};
        }
        transaction.commit();
        return {EImportResult::Imported, {}, replaced.iRowsBefore, replaced.iRows, changes};
    } catch (const CTempFileError&) {
        // Said as every temporary file that could not be made is.
        throw;
    } catch (const sqlite::sqlite_error& e) {
        LogMessage(ELogLevel::Error, sErrorPrefix + e.what());
        LogAdvice(ELogLevel::Error, AdviceAfterFailure(sPath, e));
        return {EImportResult::Failed, sErrorPrefix + e.what(), std::nullopt, std::nullopt,
                std::nullopt};
    } catch (const std::exception& e) {
        LogMessage(ELogLevel::Error, sErrorPrefix + e.what());
        return {EImportResult::Failed, sErrorPrefix + e.what(), std::nullopt, std::nullopt,
                std::nullopt};
    }
}
