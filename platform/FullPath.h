#pragma once

#include <optional>
#include <string>

// The path made absolute against the current directory, with its "." and ".." steps and repeated
// separators taken out as text: symbolic links are not followed and the path need not exist. An
// empty path gives the current directory. No trailing separator unless the result is the root.
// Nothing when the current directory cannot be found.
std::optional<std::string> FullPath(const std::string& sPath);

// The path with every symbolic link followed, as realpath(3) gives it: absolute and normal.
// Nothing when some step does not exist (also a link that leads nowhere) or cannot be looked at.
std::optional<std::string> RealPath(const std::string& sPath);
