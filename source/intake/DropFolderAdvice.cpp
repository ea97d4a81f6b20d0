/*
 * Puts the cause of an access problem and its remedy into one line, naming the effective user,
 * since that is whose permissions count.
 */
#include "intake/DropFolderAdvice.h"

#include "platform/FileAccess.h"

std::optional<std::string> DropFolderAdvice(const std::string& sFolderPath) {
    if (!IsFolder(sFolderPath)) {
        return "the drop folder `" + sFolderPath +
               "` does not exist; create it, or correct PathCsvDropFolder in the settings file";
    }
    // Reached only for an existing folder, so a missing one is not reported as a permission
    // problem.
    if (!CanRead(sFolderPath)) {
        return "the drop folder `" + sFolderPath + "` is not readable by user `" +
               EffectiveUserName() + "`; give that user read permission on it";
    }
    return std::nullopt;
}

std::string UnreadableFileAdvice(const std::string& sFilePath) {
    return "`" + sFilePath + "` is not readable by user `" + EffectiveUserName() +
           "`; give that user read permission on it";
}
