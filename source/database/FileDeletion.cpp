#include "database/FileDeletion.h"

#include "log/LogMessage.h"
#include "platform/TempFile.h"

void DeleteFileLogged(const std::string& sPath, const std::string& sNamedAs) {
    const bool bDeleted = !RemoveFile(sPath);
    LogMessage(bDeleted ? ELogLevel::Info : ELogLevel::Error,
               (bDeleted ? "file Deleted:" : "Could not delete file:") + sNamedAs);
}
