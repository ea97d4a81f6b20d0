#include "platform/FileAccess.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

bool IsAllowed(const std::string& sPath, int iMode) {
    return ::faccessat(AT_FDCWD, sPath.c_str(), iMode, AT_EACCESS) == 0;
}

bool StatOf(const std::string& sPath, struct stat& status) {
    return ::stat(sPath.c_str(), &status) == 0;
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

bool CanRun(const std::string& sPath) {
    struct stat status {};
    return StatOf(sPath, status) && S_ISREG(status.st_mode) && IsAllowed(sPath, X_OK);
}

std::string EffectiveUserName() {
    const uid_t iUser = ::geteuid();
    const long iSuggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(iSuggested > 0 ? static_cast<std::size_t>(iSuggested) : 16384);
    struct passwd entry {};
    struct passwd* pFound = nullptr;
    if (::getpwuid_r(iUser, &entry, buffer.data(), buffer.size(), &pFound) == 0 &&
        pFound != nullptr) {
        return pFound->pw_name;
    }
    return std::to_string(iUser);
}
