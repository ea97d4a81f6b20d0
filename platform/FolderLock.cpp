#include "platform/FolderLock.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

struct flock WholeFile(short iType) {
    struct flock lock {};
    lock.l_type = iType;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The process the holder wrote into the lock file; 0 when it does not tell. The system names no
// process for a lock of an open file description.
pid_t RecordedHolder(int iFile) {
    char acText[32];
    const ssize_t iRead = ::pread(iFile, acText, sizeof acText, 0);
    pid_t iHolder = 0;
    if (iRead <= 0 || std::from_chars(acText, acText + iRead, iHolder).ec != std::errc()) {
        return 0;
    }
    return iHolder > 0 ? iHolder : 0;
}

} // namespace

CFolderLock::CFolderLock(const std::string& sFolder)
    : m_sPath(sFolder + "/" + kFileName),
      m_file(::open(m_sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644)) {
    if (!m_file.IsValid()) {
        throw std::system_error(errno, std::generic_category(), "open " + m_sPath);
    }
    // A lock of the open file description: it stays until this object closes it. A process-owned
    // lock would go as soon as the process closed any descriptor of the file, as a look at who
    // holds it does.
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(m_file.Get(), F_OFD_SETLK, &lock) != 0) {
        if (errno != EACCES && errno != EAGAIN) {
            throw std::system_error(errno, std::generic_category(), "lock " + m_sPath);
        }
        throw CFolderLockHeld(m_sPath + " is locked", RecordedHolder(m_file.Get()));
    }
    // For people who look, and for the next server: which process holds it.
    const std::string sPid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_file.Get(), 0) == 0) {
        [[maybe_unused]] const ssize_t iWritten =
            ::pwrite(m_file.Get(), sPid.data(), sPid.size(), 0);
    }
}

std::optional<pid_t> FindFolderLockHolder(const std::string& sFolder) {
    const std::string sPath = sFolder + "/" + CFolderLock::kFileName;
    const CFileDescriptor file(::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.IsValid()) {
        return std::nullopt;
    }
    struct flock holder = WholeFile(F_WRLCK);
    if (::fcntl(file.Get(), F_OFD_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) {
        return std::nullopt;
    }
    return RecordedHolder(file.Get());
}
