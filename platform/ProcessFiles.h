#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// How far the process has read into the file it holds open at sPath: the offset of its
// descriptor, from /proc. Nullopt when the process does not hold the file open, or cannot be
// looked into.
std::optional<long long> OpenFileOffset(pid_t iPid, const std::string& sPath);
