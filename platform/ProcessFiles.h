#pragma once

#include "platform/FileIdentity.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// How far the process has read into the file: the furthest offset of its descriptors of the file,
// from /proc. Nullopt when the process does not hold the file open, or cannot be looked into.
std::optional<long long> OpenFileOffset(pid_t iPid, const CFileIdentity& file);

// The value of the "key:" line of a descriptor's fdinfo file (/proc/<pid>/fdinfo/<fd>), blanks
// before it taken off. Nullopt when the file cannot be read or has no such line.
std::optional<std::string> FdInfoField(const std::filesystem::path& fdinfo, std::string_view sKey);

// The folder of this process's program file, links resolved, from /proc. Nullopt when it cannot
// be read.
std::optional<std::filesystem::path> ProgramFolder();
