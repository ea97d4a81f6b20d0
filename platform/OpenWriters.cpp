#include "platform/OpenWriters.h"

#include "platform/ProcessFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A writer opening the file while the lease is held makes the kernel signal the lease holder with
// SIGIO, whose default is to end the process. The lease is let go at once, so the signal carries
// nothing worth handling.
void IgnoreLeaseBreaks() {
    static const bool bIgnored = ::signal(SIGIO, SIG_IGN) != SIG_ERR;
    (void)bIgnored;
}

// None or Some when the lease answered, Unknown when it could not be asked.
EOpenWriters AskWithLease(int iFd) {
    IgnoreLeaseBreaks();
    if (::fcntl(iFd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(iFd, F_SETLEASE, F_UNLCK);
        return EOpenWriters::None;
    }
    return errno == EAGAIN ? EOpenWriters::Some : EOpenWriters::Unknown;
}

// The access mode of an open descriptor, from the "flags:" line of its fdinfo (octal).
bool IsOpenForWriting(const fs::path& fdinfo) {
    const auto sFlags = FdInfoField(fdinfo, "flags");
    return sFlags && (std::strtol(sFlags->c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY;
}

bool IsSameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Some when a process holds the file open in a way that counts (bWritersOnly: for writing).
EOpenWriters AskProc(const struct stat& file, bool bWritersOnly) {
    bool bAllSeen = true;
    std::error_code error;
    for (fs::directory_iterator itProcess("/proc", error), itEnd; !error && itProcess != itEnd;
         itProcess.increment(error)) {
        const std::string sPid = itProcess->path().filename().string();
        if (sPid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code fdError;
        fs::directory_iterator itFd(itProcess->path() / "fd", fdError);
        if (fdError) {
            // A process that ended meanwhile holds nothing; one we may not look into might.
            bAllSeen = bAllSeen && fdError.value() == ENOENT;
            continue;
        }
        for (; !fdError && itFd != fs::directory_iterator(); itFd.increment(fdError)) {
            struct stat open {};
            if (::stat(itFd->path().c_str(), &open) == 0 && IsSameFile(open, file) &&
                (!bWritersOnly ||
                 IsOpenForWriting(itProcess->path() / "fdinfo" / itFd->path().filename()))) {
                return EOpenWriters::Some;
            }
        }
    }
    return bAllSeen && !error ? EOpenWriters::None : EOpenWriters::Unknown;
}

} // namespace

EOpenWriters FindOpenWriters(int iFd) {
    struct stat status {};
    if (::fstat(iFd, &status) != 0) {
        return EOpenWriters::Unknown;
    }
    const EOpenWriters leased = AskWithLease(iFd);
    return leased != EOpenWriters::Unknown ? leased : AskProc(status, true);
}

bool IsOpenInAVisibleProcess(const std::string& sPath) {
    struct stat status {};
    return ::lstat(sPath.c_str(), &status) == 0 && AskProc(status, false) == EOpenWriters::Some;
}
