/*
 * Wraps the making and deleting of temporary script files so that a CTempFileError becomes log
 * lines and a false result.
 */
#include "database/TempScriptFile.h"

#include "database/FileDeletion.h"
#include "log/LogMessage.h"
#include "platform/PlainCause.h"
#include "platform/TempFile.h"

namespace {

const char* FailureText(ETempFileStep step) {
    switch (step) {
    case ETempFileStep::FindFolder:
        return "get temp file path failed:";
    case ETempFileStep::Create:
        return "get temp file name failed:";
    case ETempFileStep::Write:
        return "write temp file failed:";
    case ETempFileStep::Close:
        // Leaves the switch for the return below it, which also gives a step outside the
        // enumeration a text.
        break;
    }
    return "close temp file failed:";
}

} // namespace

bool WriteTempFile(std::string& sPath, const std::string& sData) {
    try {
        // The assignment happens only after the call succeeds, so sPath keeps its old value when
        // it throws CTempFileError; other exceptions pass through to the caller.
        sPath = CreateTempFile(kScriptNamePrefix, ".tmp", sData);
        return true;
    } catch (const CTempFileError& error) {
        LogTempFileError(error);
        return false;
    }
}

void LogTempFileError(const CTempFileError& error) {
    LogMessage(ELogLevel::Error, FailureText(error.Step()));
    // The line above names the step; this one says why.
    LogMessage(ELogLevel::Error, WithPlainCause(error, ESystemUse::TemporaryFolder));
}

void DeleteTempFile(const std::string& sPath) {
    DeleteFileLogged(sPath, sPath);
}
