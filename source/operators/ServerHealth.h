#pragma once

#include <string>

class CSettingsLocation;
struct CServerStatus;

// Adds to the status what the server that serves its database folder tells in its state file:
// the server and its open problems, which also say why a file of the drop folder waits. When no
// server serves the folder, the problems are found from outside, as things are now: the settings,
// the shell, the drop folder, the databases and the files. A server whose state file cannot be
// read is noted as unreadable, and the problems are found from outside too.
void AddServerHealth(CServerStatus& status, const CSettingsLocation& location);

// The status in one line for a shell prompt or a monitoring check, with the exit status of the
// monitoring plugins' convention: "OK: ..." (0); "WARNING: ..." (1) while a file has a problem;
// "CRITICAL: ..." (2) while no server serves the folder, a problem stops the whole server's work
// or something could not be read.
struct CBriefStatus {
    int iExitCode = 0;
    std::string sLine; // without a line feed
};
CBriefStatus BriefStatus(const CServerStatus& status);
