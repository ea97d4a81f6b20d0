#pragma once

#include <optional>
#include <string>

// The absolute form of a path: relative paths are taken from the current directory, "." and ".."
// are folded away and symbolic links are left as they are; the path need not exist. An empty path
// gives the current directory. No trailing separator except for the root. Nullopt when the
// current directory cannot be read (for example, it has been removed).
std::optional<std::string> FullPath(const std::string& sPath);
