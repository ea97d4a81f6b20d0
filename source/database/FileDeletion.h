#pragma once

#include <string>

// Deletes the file at sPath (never a folder) and logs the outcome, naming the file sNamedAs:
// "file Deleted:" or "Could not delete file:" followed directly by it.
void DeleteFileLogged(const std::string& sPath, const std::string& sNamedAs);
