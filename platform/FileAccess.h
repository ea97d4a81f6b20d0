#pragma once

#include <optional>
#include <string>

// What this process may do with a file or folder, asked of the kernel with the process's effective
// user and groups (as root, almost everything). Questions only: nothing is opened or created.

// The path exists (following a symbolic link).
bool Exists(const std::string& sPath);
// The path is a folder.
bool IsFolder(const std::string& sPath);
bool CanRead(const std::string& sPath);
// For a folder: files may be made and removed in it.
bool CanWrite(const std::string& sPath);
// A plain file that may be run as a program.
bool CanRun(const std::string& sPath);
// The path lies on a file system mounted read-only, where no permission lets anyone write.
bool IsOnReadOnlyFileSystem(const std::string& sPath);

// True when the process runs with the effective user root.
bool IsSuperUser();

// The name of the effective user, or its number when the system knows no name for it.
std::string EffectiveUserName();

// Who owns a file or folder and who besides its owner may write it (following a symbolic link).
struct CWriteAccess {
    bool bOwnedByThisUser = false;
    std::string sOwner; // the user's name, or its number
    std::string sGroup; // the group's name, or its number
    bool bGroupMayWrite = false;
    bool bEveryoneMayWrite = false;
};
// Nothing when the path cannot be looked at.
std::optional<CWriteAccess> WriteAccessOf(const std::string& sPath);
