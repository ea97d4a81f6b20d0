/*
 * Translates the file type in a stat mode into EFileKind, and that into words for the log.
 * FileKindAt looks at a path and leaves the translation to FileKindOf.
 */
#include "platform/FileKind.h"

#include <sys/stat.h>

// A mode has exactly one type, so the order of the tests does not matter; what matches none of
// them counts as Regular. A link shows up only in a mode that was read without following it.
EFileKind FileKindOf(mode_t iMode) {
    if (S_ISDIR(iMode)) {
        return EFileKind::Folder;
    }
    if (S_ISLNK(iMode)) {
        return EFileKind::SymbolicLink;
    }
    if (S_ISFIFO(iMode)) {
        return EFileKind::NamedPipe;
    }
    if (S_ISSOCK(iMode)) {
        return EFileKind::Socket;
    }
    if (S_ISCHR(iMode)) {
        return EFileKind::CharacterDevice;
    }
    if (S_ISBLK(iMode)) {
        return EFileKind::BlockDevice;
    }
    return EFileKind::Regular;
}

const char* FileKindName(EFileKind eKind) {
    switch (eKind) {
    case EFileKind::Folder:
        return "a folder";
    case EFileKind::SymbolicLink:
        return "a symbolic link";
    case EFileKind::NamedPipe:
        return "a named pipe (FIFO)";
    case EFileKind::Socket:
        return "a socket";
    case EFileKind::CharacterDevice:
        return "a character device";
    case EFileKind::BlockDevice:
        return "a block device";
    // There is no default label, so a compiler can warn when a new kind is missing here.
    case EFileKind::Regular:
        break;
    }
    return "a regular file";
}

std::optional<EFileKind> FileKindAt(const std::string& sPath, bool bFollowLink) {
    struct stat status {};
    // For a link whose target is gone, stat fails and the answer is nothing, while lstat still
    // reports SymbolicLink.
    if ((bFollowLink ? ::stat(sPath.c_str(), &status) : ::lstat(sPath.c_str(), &status)) != 0) {
        return std::nullopt;
    }
    return FileKindOf(status.st_mode);
}
