#pragma once

#include <optional>
#include <string>

// Why the server could not serve a database folder, found before settings that name it are
// applied: the folder is missing, or its metadata.sl3 is missing or cannot be opened and read.
// Nothing when it can be served. Only reads; creates no file.
std::optional<std::string> WhyFolderCannotBeServed(const std::string& sDatabaseFolder,
                                                   int iBusyTimeoutMilliseconds);
