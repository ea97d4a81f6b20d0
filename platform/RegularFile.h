#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileKind.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A file that was to be read is not a regular file; Kind() says what it is instead.
class CNotRegularFile : public std::runtime_error {
public:
    CNotRegularFile(EFileKind eKind, const std::string& sWhat)
        : std::runtime_error(sWhat), m_eKind(eKind) {}

    EFileKind Kind() const { return m_eKind; }

private:
    EFileKind m_eKind;
};

// Opens the entry sName of the folder open as iFolderFd for reading, without following a symbolic
// link at its last step and without blocking (a named pipe does not wait for a writer), and checks
// with fstat that it is a regular file before a byte is read: a link, pipe, socket, device or
// folder in its place is never read. The descriptor is closed on exec. Throws CNotRegularFile, or
// std::system_error for any other failure (ENOENT when the entry is gone).
CFileDescriptor OpenRegularFileAt(int iFolderFd, const std::string& sName);

// The same for a path an administrator chose, as a settings file: a symbolic link is followed,
// but what it leads to must be a regular file.
CFileDescriptor OpenRegularFile(const std::string& sPath);

// The first bytes of a file, read from its start whatever the descriptor's offset (which stays).
struct CFileStart {
    std::string sBytes;
    bool bWhole = false; // the file holds nothing more
};

// At most iMax bytes. Throws std::system_error when a read fails.
CFileStart ReadFileStart(int iFd, std::size_t iMax);

// The whole file when it holds at most iMax bytes; nothing otherwise, with errno EFBIG, or when a
// read fails, with its errno.
std::optional<std::string> ReadWholeFile(int iFd, std::size_t iMax);

// The first NUL byte of a file: where it is and on which line (from 1).
struct CNulByte {
    std::uint64_t iOffset = 0;
    std::uint64_t iLine = 0;
};

// Reads the file from its start once, and once more up to the NUL byte when there is one, to
// count the lines before it. Throws std::system_error when a read fails.
std::optional<CNulByte> FindNulByte(int iFd);
