#pragma once

#include <filesystem>
#include <map>
#include <string>

// Everything a folder holds, for telling whether something was created, removed or changed in it:
// each entry's path inside the folder with its kind, permissions, modification time and, for a
// file, its bytes.
using CFolderSnapshot = std::map<std::string, std::string>;

CFolderSnapshot SnapshotOf(const std::filesystem::path& folder);
