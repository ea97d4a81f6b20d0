/*
 * Boils a stat result down to an identity that can be compared. The three look-ups differ only in
 * how they reach the file, and all go through IdentityFrom, so an open file's identity can be
 * compared with that of a path or folder entry.
 */
#include "platform/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

CFileIdentity IdentityFrom(const struct stat& status) {
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. For a link met by
    // IdentityAt, all fields describe the link itself, so bRegular is false.
    return CFileIdentity{status.st_dev, status.st_ino, status.st_size,
                         status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
                         S_ISREG(status.st_mode)};
}

} // namespace

std::optional<CFileIdentity> IdentityOf(const std::string& sPath) {
    struct stat status {};
    if (::stat(sPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return IdentityFrom(status);
}

std::optional<CFileIdentity> IdentityAt(int iFolderFd, const std::string& sName) {
    struct stat status {};
    if (::fstatat(iFolderFd, sName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return IdentityFrom(status);
}

std::optional<CFileIdentity> IdentityOfOpenFile(int iFd) {
    struct stat status {};
    if (::fstat(iFd, &status) != 0) {
        return std::nullopt;
    }
    return IdentityFrom(status);
}
