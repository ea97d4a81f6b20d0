#pragma once

#include <optional>
#include <string>

// What the server's user can do about the drop folder and the files in it, as one plain line,
// when the cause is plain; nothing otherwise. For the log and for --status alike.

// A drop folder that does not exist or may not be read.
std::optional<std::string> DropFolderAdvice(const std::string& sFolderPath);

// A delivered file that the server's user may not open.
std::string UnreadableFileAdvice(const std::string& sFilePath);
