#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// What a name in a folder stands for, as the file system tells it.
enum class EFileKind {
    Regular,
    Folder,
    SymbolicLink,
    NamedPipe,
    Socket,
    CharacterDevice,
    BlockDevice,
};

EFileKind FileKindOf(mode_t iMode);

// As a log line names it: "a regular file", "a symbolic link", "a named pipe (FIFO)", ...
const char* FileKindName(EFileKind eKind);

// What the path names, the last step of a symbolic link followed (bFollowLink) or not; nothing
// when it names nothing that can be looked at.
std::optional<EFileKind> FileKindAt(const std::string& sPath, bool bFollowLink);
