#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// What tells one delivery of a file from another under the same name: the file itself (device and
// inode) and its content as far as the file system shows it (size and modification time).
struct CFileIdentity {
    dev_t iDevice = 0;
    ino_t iInode = 0;
    off_t iSize = 0;
    std::int64_t iModifiedNanoseconds = 0;
    bool bRegular = false; // a plain file, not a folder, pipe, device or link

    bool operator==(const CFileIdentity&) const = default;
    // The same file, whatever its content.
    bool IsSameFile(const CFileIdentity& other) const {
        return iDevice == other.iDevice && iInode == other.iInode;
    }
};

// The identity of what the path names (following a symbolic link); nullopt when it cannot be
// read, as for a file that is gone.
std::optional<CFileIdentity> IdentityOf(const std::string& sPath);

// The identity of the entry sName of the folder open as iFolderFd, itself (a symbolic link is not
// followed); nullopt when it is gone.
std::optional<CFileIdentity> IdentityAt(int iFolderFd, const std::string& sName);

// The identity of an open file; nullopt when fstat fails.
std::optional<CFileIdentity> IdentityOfOpenFile(int iFd);
