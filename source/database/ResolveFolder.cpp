/*
 * Resolves a folder through FullPath; a failure shows only in the log, since the return value is
 * then the input unchanged.
 */
#include "database/ResolveFolder.h"

#include "log/LogMessage.h"
#include "platform/FullPath.h"

std::string ResolveFolder(const std::string& sFolder, const std::string& sOwner) {
    if (const auto sFullPath = FullPath(sFolder)) {
        LogMessage(ELogLevel::Info, sOwner + " full path:" + *sFullPath);
        return *sFullPath;
    }
    LogMessage(ELogLevel::Error, sOwner + " full path failed: " + sFolder);
    return sFolder;
}
