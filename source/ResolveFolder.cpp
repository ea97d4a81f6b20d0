/*
 * Gives a folder's full path and logs the outcome; on failure the folder comes back unchanged,
 * told only in the log.
 */
#include "ResolveFolder.h"

#include "FullPath.h"
#include "LogMessage.h"

std::string ResolveFolder(const std::string& sFolder, const std::string& sOwner) {
    if (const auto sFullPath = FullPath(sFolder)) {
        LogMessage(sOwner + " full path:" + *sFullPath);
        return *sFullPath;
    }
    LogMessage(sOwner + " full path failed: " + sFolder);
    return sFolder;
}
