/*
 * Removes a file and logs the outcome under sNamedAs, which may differ from the path.
 */
#include "FileDeletion.h"

#include "LogMessage.h"
#include "TempFile.h"

void DeleteFileLogged(const std::string& sPath, const std::string& sNamedAs) {
    const bool bDeleted = !RemoveFile(sPath);
    LogMessage(bDeleted ? ELogLevel::Info : ELogLevel::Error,
               (bDeleted ? "file Deleted:" : "Could not delete file:") + sNamedAs);
}
