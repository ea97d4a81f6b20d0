#pragma once

#include <string>
#include <string_view>

// Replaces the file with the data through a temporary file in the same folder and a rename, so
// readers and a crash see the old content or the new one, never a part. A new file gets the
// usual permissions (0666 less the umask); an existing one keeps its own. False on any failure,
// with the old file untouched and no temporary file left behind.
bool WriteFileAtomically(const std::string& sPath, std::string_view sData);

// Writes all of the data to the descriptor, retrying short writes and EINTR.
bool WriteAll(int iFd, std::string_view sData);
