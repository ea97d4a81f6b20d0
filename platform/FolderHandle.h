#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileKind.h"

#include <string>
#include <system_error>
#include <vector>

// One entry of a folder, as the listing tells it.
struct CFolderEntry {
    std::string sName;
    EFileKind eKind;
};

// A folder opened once, so that every look-up, open, rename and removal in it goes through its
// descriptor: no symbolic link put in the folder's path, or in place of one of its entries, can
// take them elsewhere. Owns the descriptor.
class CFolderHandle {
public:
    // Opens the folder without following a symbolic link at its last step. Throws
    // std::system_error with the call's errno: ELOOP for a link, ENOTDIR for another kind of file,
    // ENOENT when nothing is there.
    explicit CFolderHandle(const std::string& sPath);
    // The folder sName inside parent, opened the same way.
    CFolderHandle(const CFolderHandle& parent, const std::string& sName);

    CFolderHandle(CFolderHandle&&) = default;
    CFolderHandle& operator=(CFolderHandle&&) = default;

    const std::string& Path() const { return m_sPath; }
    int Descriptor() const { return m_folder.Get(); }
    // The path of an entry, for what the log says.
    std::string PathOf(const std::string& sName) const { return m_sPath + "/" + sName; }

    // True when the folder belongs to the effective user of this process.
    bool IsOwnedByThisUser() const;

    // The entries in the system's order, without "." and "..". The kind is the listing's, or a
    // look at the entry that does not follow a link where the file system does not tell it; an
    // entry gone meanwhile is left out. Throws std::system_error when the folder cannot be read.
    std::vector<CFolderEntry> Entries() const;

    // Each returns the errno of the call that failed, or nothing.
    // Renames an entry into the folder to (this one or another on the same file system); with
    // bReplace false an entry of the new name is never replaced (EEXIST).
    std::error_code Rename(const std::string& sName, const CFolderHandle& to,
                           const std::string& sNewName, bool bReplace) const;
    // Removes an entry that is not a folder.
    std::error_code Remove(const std::string& sName) const;
    // Removes an empty folder; never follows a link in its place (ENOTDIR).
    std::error_code RemoveFolder(const std::string& sName) const;
    // Makes a folder with the mode (less the umask).
    std::error_code MakeFolder(const std::string& sName, unsigned iMode) const;

private:
    CFolderHandle(int iParentFd, std::string sPath, const std::string& sName);

    std::string m_sPath;
    CFileDescriptor m_folder;
};
