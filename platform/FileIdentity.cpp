#include "platform/FileIdentity.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<CFileIdentity> IdentityOf(const std::string& sPath) {
    struct stat status {};
    if (::stat(sPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return CFileIdentity{status.st_dev, status.st_ino, status.st_size,
                         status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
                         S_ISREG(status.st_mode)};
}

std::error_code RenameWithoutReplacing(const std::string& sFrom, const std::string& sTo) {
    if (::renameat2(AT_FDCWD, sFrom.c_str(), AT_FDCWD, sTo.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return {errno, std::generic_category()};
    }
    // A file system without the flag: a second link fails as well when the name is taken.
    if (::link(sFrom.c_str(), sTo.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    ::unlink(sFrom.c_str());
    return {};
}
