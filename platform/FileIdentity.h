#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

// What tells one delivery of a file from another under the same name: the file itself (device and
// inode) and its content as far as the file system shows it (size and modification time).
struct CFileIdentity {
    dev_t iDevice = 0;
    ino_t iInode = 0;
    off_t iSize = 0;
    std::int64_t iModifiedNanoseconds = 0;
    bool bRegular = false; // a plain file, not a folder, pipe or device

    bool operator==(const CFileIdentity&) const = default;
};

// The identity of what the path names (following a symbolic link); nullopt when it cannot be
// read, as for a file that is gone.
std::optional<CFileIdentity> IdentityOf(const std::string& sPath);

// Renames within one file system, replacing nothing: fails with EEXIST when sTo exists. Empty on
// success, the errno of the call that failed otherwise.
std::error_code RenameWithoutReplacing(const std::string& sFrom, const std::string& sTo);
