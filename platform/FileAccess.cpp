/*
 * Answers questions about paths and the process's user through stat, faccessat, statvfs and the
 * password and group databases. A yes-or-no question about a path that cannot be examined gets
 * false, and WriteAccessOf gives nothing. Each answer holds for the moment of the call, so a later
 * open can still fail.
 */
#include "platform/FileAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace {

// AT_EACCESS makes the kernel check the effective ids; without it faccessat goes by the real ones,
// which differ in a set-user-ID program.
bool IsAllowed(const std::string& sPath, int iMode) {
    return ::faccessat(AT_FDCWD, sPath.c_str(), iMode, AT_EACCESS) == 0;
}

bool StatOf(const std::string& sPath, struct stat& status) {
    return ::stat(sPath.c_str(), &status) == 0;
}

// sysconf gives -1 when the system suggests no size; the buffer then gets 16384 bytes.
std::vector<char> NameBuffer(int iSuggestedSize) {
    const long iSuggested = ::sysconf(iSuggestedSize);
    return std::vector<char>(iSuggested > 0 ? static_cast<std::size_t>(iSuggested) : 16384);
}

// The user's name, or its number when the system knows no name for it.
std::string UserName(uid_t iUser) {
    std::vector<char> buffer = NameBuffer(_SC_GETPW_R_SIZE_MAX);
    struct passwd entry {};
    struct passwd* pFound = nullptr;
    // An unknown user is not an error: the call returns 0 and leaves pFound null, so both are
    // tested. A failed look-up also ends in the number, such as "1000". The name lies inside
    // buffer and is copied into the returned string before buffer goes away.
    if (::getpwuid_r(iUser, &entry, buffer.data(), buffer.size(), &pFound) == 0 &&
        pFound != nullptr) {
        return pFound->pw_name;
    }
    return std::to_string(iUser);
}

std::string GroupName(gid_t iGroup) {
    std::vector<char> buffer = NameBuffer(_SC_GETGR_R_SIZE_MAX);
    struct group entry {};
    struct group* pFound = nullptr;
    if (::getgrgid_r(iGroup, &entry, buffer.data(), buffer.size(), &pFound) == 0 &&
        pFound != nullptr) {
        return pFound->gr_name;
    }
    return std::to_string(iGroup);
}

} // namespace

bool Exists(const std::string& sPath) {
    struct stat status {};
    return StatOf(sPath, status);
}

bool IsFolder(const std::string& sPath) {
    struct stat status {};
    return StatOf(sPath, status) && S_ISDIR(status.st_mode);
}

bool CanRead(const std::string& sPath) {
    return IsAllowed(sPath, R_OK);
}

bool CanWrite(const std::string& sPath) {
    // A folder's entries are made through its search permission too.
    return IsAllowed(sPath, IsFolder(sPath) ? W_OK | X_OK : W_OK);
}

bool IsOnReadOnlyFileSystem(const std::string& sPath) {
    struct statvfs fileSystem {};
    return ::statvfs(sPath.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0;
}

bool CanRun(const std::string& sPath) {
    struct stat status {};
    // The test for a regular file is needed because on a folder the execute bit means permission
    // to search it.
    return StatOf(sPath, status) && S_ISREG(status.st_mode) && IsAllowed(sPath, X_OK);
}

bool IsSuperUser() {
    return ::geteuid() == 0;
}

std::string EffectiveUserName() {
    return UserName(::geteuid());
}

std::optional<CWriteAccess> WriteAccessOf(const std::string& sPath) {
    struct stat status {};
    if (!StatOf(sPath, status)) {
        return std::nullopt;
    }
    // Read from the mode bits alone: 0664 gives true for the group and false for everyone.
    return CWriteAccess{status.st_uid == ::geteuid(), UserName(status.st_uid),
                        GroupName(status.st_gid), (status.st_mode & S_IWGRP) != 0,
                        (status.st_mode & S_IWOTH) != 0};
}
