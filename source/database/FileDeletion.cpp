/*
 * Deletes a file and turns the resulting error code into one log line; the caller is not told of a
 * failure.
 */
#include "database/FileDeletion.h"

#include "log/LogMessage.h"
#include "platform/TempFile.h"

void DeleteFileLogged(const std::string& sPath, const std::string& sNamedAs) {
    ReportDeletion(RemoveFile(sPath), sNamedAs);
}

void ReportDeletion(const std::error_code& error, const std::string& sNamedAs) {
    LogMessage(error ? ELogLevel::Error : ELogLevel::Info,
               (error ? "Could not delete file:" : "file Deleted:") + sNamedAs);
}
