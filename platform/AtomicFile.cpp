#include "AtomicFile.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

mode_t NewFileMode() {
    const mode_t umaskValue = ::umask(0);
    ::umask(umaskValue);
    return 0666 & ~umaskValue;
}

} // namespace

bool WriteAll(int iFd, std::string_view sData) {
    while (!sData.empty()) {
        const ssize_t iWritten = ::write(iFd, sData.data(), sData.size());
        if (iWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sData.remove_prefix(static_cast<std::size_t>(iWritten));
    }
    return true;
}

bool WriteFileAtomically(const std::string& sPath, std::string_view sData) {
    std::string sTemplate = sPath + ".XXXXXX";
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    CFileDescriptor file(::mkstemp(name.data()));
    if (!file.IsValid()) {
        return false;
    }
    struct stat existing {};
    const mode_t mode =
        ::stat(sPath.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    const bool bWritten = ::fchmod(file.Get(), mode) == 0 && WriteAll(file.Get(), sData) &&
                          ::fsync(file.Get()) == 0 && file.Close();
    if (!bWritten || ::rename(name.data(), sPath.c_str()) != 0) {
        ::unlink(name.data());
        return false;
    }
    return true;
}
