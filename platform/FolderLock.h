#pragma once

#include "platform/FileDescriptor.h"

#include <boost/noncopyable.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

// Another process holds the lock.
class CFolderLockHeld : public std::runtime_error {
public:
    CFolderLockHeld(const std::string& sWhat, pid_t iHolder)
        : std::runtime_error(sWhat), m_iHolder(iHolder) {}

    // The process that holds it; 0 when the system could not tell.
    pid_t Holder() const { return m_iHolder; }

private:
    pid_t m_iHolder;
};

// An advisory lock on the lock file of a folder, held by one object at a time for its life, also
// within one process. The kernel lets it go however the process ends, so a crash leaves nothing to
// clean up. The file stays; it holds the number of the last process that took the lock, which is
// how the holder is told.
class CFolderLock : boost::noncopyable {
public:
    static constexpr const char* kFileName = "korvelwall-server.lock";

    // Takes the lock of sFolder, making its lock file when missing. Throws CFolderLockHeld when
    // another process holds it, std::system_error when the file cannot be opened or locked.
    explicit CFolderLock(const std::string& sFolder);

    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
    CFileDescriptor m_file;
};

// Which process holds the lock of sFolder, also when it is this one: its number, 0 when the system
// does not tell, nothing when nobody holds it or there is no lock file. Only asks: opens the lock
// file for reading, never creates it and takes no lock.
std::optional<pid_t> FindFolderLockHolder(const std::string& sFolder);
