#pragma once

#include <string>
#include <vector>

class CSettingsLocation;

// One thing the check found.
struct CFinding {
    enum class ELevel { Ok, Warning, Error };

    ELevel eLevel;
    std::string sText; // what was found and, for a problem with a known fix, the fix
};

// Checks what a start-up would use, found the way a start-up finds it: the settings file, the
// database folder, metadata.sl3 and each conflict's roll database with their tables and columns,
// the mapping, the drop folder, the sqlite3 shell and the temporary folder. Creates and changes no
// file: databases are opened read-only, no lock is taken, no user version is written.
// Permissions are those of the user who runs the check, so it is run as the server's user.
std::vector<CFinding> CheckSetup(const CSettingsLocation& location, int iBusyTimeoutMilliseconds);

// The finding as printed: "ok: ", "warning: " or "error: " and the text, on one line.
std::string FindingLine(const CFinding& finding);
