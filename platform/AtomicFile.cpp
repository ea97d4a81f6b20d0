/*
 * Replaces a file's content by filling a temporary sibling and renaming it over the target.
 * WriteFileAtomically gets the sibling from CreateBeside, gives it the old file's permission bits,
 * sends the data through WriteAll, then flushes, closes and renames. The first step that fails
 * stops the chain, and its errno becomes the result.
 */
#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// A new file beside sPath with a name of its own, made with the usual permissions: the kernel
// takes the umask off, which no other thread can change meanwhile.
CFileDescriptor CreateBeside(const std::string& sPath, std::string& sName) {
    std::random_device random;
    for (int iTry = 0; iTry < 100; ++iTry) {
        sName = sPath + "." + std::to_string(random() % 1000000000U) + ".tmp";
        // O_EXCL refuses a name that is already taken, and only that case is worth another random
        // name. Any other error goes back at once as an invalid descriptor, with errno left for
        // the caller.
        CFileDescriptor file(
            ::open(sName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (file.IsValid() || errno != EEXIST) {
            return file;
        }
    }
    return CFileDescriptor();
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
        // After a short write the rest goes out in the next round: if 4 of 10 bytes were taken, 6
        // remain, starting at the fifth.
        sData.remove_prefix(static_cast<std::size_t>(iWritten));
    }
    return true;
}

CWriteResult WriteFileAtomically(const std::string& sPath, std::string_view sData) {
    std::string sName;
    CFileDescriptor file = CreateBeside(sPath, sName);
    if (!file.IsValid()) {
        return CWriteResult(LastError());
    }
    struct stat existing {};
    // The order matters: fsync comes before rename so that a crash cannot leave the new name on
    // content that never reached the disk, and close is checked because it can still report a
    // write error.
    const bool bWritten = (::stat(sPath.c_str(), &existing) != 0 ||
                           ::fchmod(file.Get(), existing.st_mode & 07777) == 0) &&
                          WriteAll(file.Get(), sData) && ::fsync(file.Get()) == 0 && file.Close() &&
                          ::rename(sName.c_str(), sPath.c_str()) == 0;
    if (!bWritten) {
        // Taken before unlink, which may overwrite errno.
        const std::error_code error = LastError();
        ::unlink(sName.c_str());
        return CWriteResult(error);
    }
    return {};
}
