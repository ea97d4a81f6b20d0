#pragma once

#include <string>
#include <system_error>

// Deletes the file at sPath (never a folder) and logs the outcome, naming the file sNamedAs:
// "file Deleted:" or "Could not delete file:" followed directly by it.
void DeleteFileLogged(const std::string& sPath, const std::string& sNamedAs);

// Logs the outcome of a deletion that ended with error (none: done) as DeleteFileLogged does.
void ReportDeletion(const std::error_code& error, const std::string& sNamedAs);
