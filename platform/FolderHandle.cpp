/*
 * Opens a folder once and does all further work relative to its descriptor. Both public
 * constructors end in the private one, which does the opening. Here m_sPath only feeds messages
 * and the paths of subfolders, never a system call. The constructors and Entries throw on failure,
 * while the renaming, removing and making methods return an error code.
 */
#include "platform/FolderHandle.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Has to wrap the system call directly, since any call in between could change errno.
std::error_code ErrorOf(int iResult) {
    return iResult == 0 ? std::error_code() : LastError();
}

// closedir also closes the descriptor that fdopendir took over.
struct SCloseFolder {
    void operator()(DIR* pFolder) const { ::closedir(pFolder); }
};

// Some file systems report DT_UNKNOWN; the empty result tells Entries to look at the entry itself.
std::optional<EFileKind> KindFromListing(unsigned char iType) {
    switch (iType) {
    case DT_REG:
        return EFileKind::Regular;
    case DT_DIR:
        return EFileKind::Folder;
    case DT_LNK:
        return EFileKind::SymbolicLink;
    case DT_FIFO:
        return EFileKind::NamedPipe;
    case DT_SOCK:
        return EFileKind::Socket;
    case DT_CHR:
        return EFileKind::CharacterDevice;
    case DT_BLK:
        return EFileKind::BlockDevice;
    default:
        return std::nullopt;
    }
}

} // namespace

// AT_FDCWD makes a relative path start at the working directory; an absolute path ignores it.
CFolderHandle::CFolderHandle(const std::string& sPath) : CFolderHandle(AT_FDCWD, sPath, sPath) {}

// The parent is needed only during the call: the new handle has its own descriptor and may outlive
// it.
CFolderHandle::CFolderHandle(const CFolderHandle& parent, const std::string& sName)
    : CFolderHandle(parent.Descriptor(), parent.PathOf(sName), sName) {}

CFolderHandle::CFolderHandle(int iParentFd, std::string sPath, const std::string& sName)
    : m_sPath(std::move(sPath)),
      m_folder(::openat(iParentFd, sName.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)) {
    if (!m_folder.IsValid()) {
        // Kept aside because the fstatat below can overwrite errno.
        int iError = errno;
        // O_DIRECTORY answers a link with ENOTDIR; what stands there is a link all the same.
        struct stat status {};
        if (iError == ENOTDIR &&
            ::fstatat(iParentFd, sName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            iError = ELOOP;
        }
        throw std::system_error(iError, std::generic_category(), "open folder " + m_sPath);
    }
}

bool CFolderHandle::IsOwnedByThisUser() const {
    struct stat status {};
    // Asks the folder that was opened, even if its path names something else by now. A failed
    // fstat counts as not owned.
    return ::fstat(m_folder.Get(), &status) == 0 && status.st_uid == ::geteuid();
}

std::vector<CFolderEntry> CFolderHandle::Entries() const {
    // A descriptor of its own: the listing's position is not shared with any other.
    const int iListed = ::openat(m_folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iListed < 0) {
        throw std::system_error(errno, std::generic_category(), "open folder " + m_sPath);
    }
    const std::unique_ptr<DIR, SCloseFolder> pFolder(::fdopendir(iListed));
    if (!pFolder) {
        // fdopendir takes over the descriptor only when it succeeds, so here it is closed by hand,
        // after the error is saved from what close may do to errno.
        const std::error_code error = LastError();
        ::close(iListed);
        throw std::system_error(error, "list folder " + m_sPath);
    }
    std::vector<CFolderEntry> aEntry;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared every round because an fstatat in the round before may have left a value.
        errno = 0;
        const dirent* pEntry = ::readdir(pFolder.get());
        if (pEntry == nullptr) {
            if (errno != 0) {
                throw std::system_error(errno, std::generic_category(), "list folder " + m_sPath);
            }
            return aEntry;
        }
        const std::string_view sName = pEntry->d_name;
        if (sName == "." || sName == "..") {
            continue;
        }
        auto eKind = KindFromListing(pEntry->d_type);
        if (!eKind) {
            struct stat status {};
            if (::fstatat(m_folder.Get(), pEntry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            eKind = FileKindOf(status.st_mode);
        }
        // The name is copied because the next readdir may reuse the memory of pEntry.
        aEntry.push_back({std::string(sName), *eKind});
    }
}

std::error_code CFolderHandle::Rename(const std::string& sName, const CFolderHandle& to,
                                      const std::string& sNewName, bool bReplace) const {
    if (bReplace) {
        return ErrorOf(
            ::renameat(m_folder.Get(), sName.c_str(), to.Descriptor(), sNewName.c_str()));
    }
    // The kernel checks the new name and renames in one step, so no other process can take the
    // name in between.
    if (::renameat2(m_folder.Get(), sName.c_str(), to.Descriptor(), sNewName.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return {};
    }
    // These two say that the flag or the call is not supported. Any other error, EEXIST included,
    // is final.
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError();
    }
    // A file system without the flag: a second link fails as well when the name is taken.
    if (::linkat(m_folder.Get(), sName.c_str(), to.Descriptor(), sNewName.c_str(), 0) != 0) {
        return LastError();
    }
    // Until this succeeds the file has both names; if it fails, its error is returned and both
    // stay. Folders cannot be hard-linked on Linux, so for them this fallback already ends at
    // linkat.
    return Remove(sName);
}

std::error_code CFolderHandle::Remove(const std::string& sName) const {
    // Without AT_REMOVEDIR, unlinkat refuses a folder. A link is removed itself, not its target.
    return ErrorOf(::unlinkat(m_folder.Get(), sName.c_str(), 0));
}

std::error_code CFolderHandle::RemoveFolder(const std::string& sName) const {
    // Behaves as rmdir, so a folder that still has entries is refused.
    return ErrorOf(::unlinkat(m_folder.Get(), sName.c_str(), AT_REMOVEDIR));
}

std::error_code CFolderHandle::MakeFolder(const std::string& sName, unsigned iMode) const {
    // A mode of 0777 under a umask of 022 gives 0755. A name already taken fails with EEXIST, even
    // if it is a folder.
    return ErrorOf(::mkdirat(m_folder.Get(), sName.c_str(), static_cast<mode_t>(iMode)));
}
