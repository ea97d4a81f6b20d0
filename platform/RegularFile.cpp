/*
 * Opens files for reading only once they prove to be regular files, and reads them at explicit
 * offsets. Both open functions go through OpenChecked, which judges the opened descriptor itself,
 * so the file that was checked is the file that gets read. The readers build on ReadAt, whose
 * pread neither uses nor moves the descriptor's own offset, so they can be called in any order on
 * one descriptor. Failed reads travel as std::system_error, except out of ReadWholeFile, which
 * turns them into errno.
 */
#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// 1 MiB (1048576 bytes) per read, so a scan needs the same memory however large the file is.
constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void RefuseKind(mode_t iMode, const std::string& sName) {
    const EFileKind eKind = FileKindOf(iMode);
    throw CNotRegularFile(eKind, sName + " is " + FileKindName(eKind));
}

CFileDescriptor OpenChecked(int iFolderFd, const std::string& sName, int iFlags) {
    CFileDescriptor file(
        ::openat(iFolderFd, sName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | iFlags));
    struct stat status {};
    if (!file.IsValid()) {
        // Kept first, because the fstatat below may overwrite errno and the exception must carry
        // the reason of the failed open.
        const int iError = errno;
        // A link refused by O_NOFOLLOW (ELOOP), a socket (ENXIO): say what stands there.
        const int iStatFlags = (iFlags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(iFolderFd, sName.c_str(), &status, iStatFlags) == 0 &&
            !S_ISREG(status.st_mode)) {
            RefuseKind(status.st_mode, sName);
        }
        throw std::system_error(iError, std::generic_category(), "open " + sName);
    }
    // Asks the descriptor, not the name again: by now the name may stand for another file.
    if (::fstat(file.Get(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "fstat " + sName);
    }
    if (!S_ISREG(status.st_mode)) {
        RefuseKind(status.st_mode, sName);
    }
    return file;
}

// Reads up to the buffer's size at the offset, retrying short reads and EINTR; the count read,
// fewer only at the end of the file.
std::size_t ReadAt(int iFd, char* pBuffer, std::size_t iSize, std::uint64_t iOffset) {
    std::size_t iDone = 0;
    while (iDone < iSize) {
        const ssize_t iRead =
            ::pread(iFd, pBuffer + iDone, iSize - iDone, static_cast<off_t>(iOffset + iDone));
        if (iRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (iRead == 0) {
            break;
        }
        iDone += static_cast<std::size_t>(iRead);
    }
    return iDone;
}

std::uint64_t CountLineFeeds(int iFd, std::uint64_t iEnd) {
    std::vector<char> buffer(kChunk);
    std::uint64_t iLineFeeds = 0;
    for (std::uint64_t iOffset = 0; iOffset < iEnd;) {
        // The last chunk is cut to the range: with iEnd 1500000 the reads are 1048576 and then
        // 451424 bytes.
        const std::size_t iWanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, iEnd - iOffset));
        const std::size_t iRead = ReadAt(iFd, buffer.data(), iWanted, iOffset);
        iLineFeeds +=
            static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + iRead, '\n'));
        // The file has become shorter than iEnd. Without this exit a read of 0 bytes would leave
        // iOffset where it is and the loop would never end.
        if (iRead < iWanted) {
            break;
        }
        iOffset += iRead;
    }
    return iLineFeeds;
}

} // namespace

CFileDescriptor OpenRegularFileAt(int iFolderFd, const std::string& sName) {
    return OpenChecked(iFolderFd, sName, O_NOFOLLOW);
}

CFileDescriptor OpenRegularFile(const std::string& sPath) {
    return OpenChecked(AT_FDCWD, sPath, 0);
}

CFileStart ReadFileStart(int iFd, std::size_t iMax) {
    CFileStart start;
    // One byte more tells whether anything follows.
    start.sBytes.resize(iMax + 1);
    start.sBytes.resize(ReadAt(iFd, start.sBytes.data(), start.sBytes.size(), 0));
    // With iMax 10, a file of 10 bytes yields 10 and is whole; one of 25 bytes yields 11, is not
    // whole, and is cut to 10 below.
    start.bWhole = start.sBytes.size() <= iMax;
    start.sBytes.resize(std::min(start.sBytes.size(), iMax));
    return start;
}

std::optional<std::string> ReadWholeFile(int iFd, std::size_t iMax) {
    try {
        CFileStart start = ReadFileStart(iFd, iMax);
        if (!start.bWhole) {
            errno = EFBIG;
            return std::nullopt;
        }
        return std::move(start.sBytes);
    } catch (const std::system_error& e) {
        // ReadAt throws with the errno of pread as its code; it is set again here because
        // unwinding may have changed errno.
        errno = e.code().value();
        return std::nullopt;
    }
}

std::optional<CNulByte> FindNulByte(int iFd) {
    std::vector<char> buffer(kChunk);
    for (std::uint64_t iOffset = 0;;) {
        const std::size_t iRead = ReadAt(iFd, buffer.data(), buffer.size(), iOffset);
        if (const void* pNul = std::memchr(buffer.data(), '\0', iRead)) {
            const std::uint64_t iAt = iOffset + static_cast<std::uint64_t>(
                                                    static_cast<const char*>(pNul) - buffer.data());
            return CNulByte{iAt, CountLineFeeds(iFd, iAt) + 1};
        }
        // ReadAt comes back short only at the end of the file, so the search is over. A file of
        // exactly 1 MiB takes one more read, of 0 bytes, to get here.
        if (iRead < buffer.size()) {
            return std::nullopt;
        }
        iOffset += iRead;
    }
}
