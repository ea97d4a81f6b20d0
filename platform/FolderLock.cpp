#include "platform/FolderLock.h"

#include <cerrno>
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

} // namespace

CFolderLock::CFolderLock(const std::string& sFolder)
    : m_sPath(sFolder + "/" + kFileName),
      m_file(::open(m_sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644)) {
    if (!m_file.IsValid()) {
        throw std::system_error(errno, std::generic_category(), "open " + m_sPath);
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(m_file.Get(), F_SETLK, &lock) != 0) {
        if (errno != EACCES && errno != EAGAIN) {
            throw std::system_error(errno, std::generic_category(), "lock " + m_sPath);
        }
        struct flock holder = WholeFile(F_WRLCK);
        const bool bKnown =
            ::fcntl(m_file.Get(), F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
        throw CFolderLockHeld(m_sPath + " is locked", bKnown ? holder.l_pid : 0);
    }
    // For people who look: which process holds it.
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
    // A lock of the open file description conflicts with the server's lock also within the
    // server's own process, where a process-owned lock would not.
    struct flock holder = WholeFile(F_WRLCK);
    if (::fcntl(file.Get(), F_OFD_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) {
        return std::nullopt;
    }
    return holder.l_pid > 0 ? holder.l_pid : 0;
}
