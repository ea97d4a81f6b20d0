#pragma once

#include <string>

class CTempFileError;

// The script files the sqlite3 shell reads, in the temporary folder.

// The start of their names.
constexpr const char* kScriptNamePrefix = "korvel_wall_sever_";

// Writes sData byte for byte into a new file "korvel_wall_sever_XXXXXX.tmp" in the temporary
// folder and stores the file's absolute path in sPath. False when it cannot, after one log line
// naming the step that failed; a file that was made but not written is removed again.
bool WriteTempFile(std::string& sPath, const std::string& sData);

// Logs the two lines of a temporary file that could not be made: the step that failed, and why.
void LogTempFileError(const CTempFileError& error);

// Deletes the file (never a folder) and logs the outcome.
void DeleteTempFile(const std::string& sPath);
