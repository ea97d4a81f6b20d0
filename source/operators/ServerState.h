#pragma once

#include "intake/IntakeReport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What a running server tells about itself in its state file, korvelwall-server.state.json beside
// its lock in the database folder, for --status and for monitors.

using CStateClock = std::chrono::system_clock;

// An open problem: what kind, the file, folder or database it concerns (an absolute path), what
// was last said about it, when it was first met and how often it was met since.
struct CProblem {
    EProblemKind eKind = EProblemKind::FileFailed;
    std::string sPath;
    std::string sMessage;
    std::optional<CStateClock::time_point> since; // unknown for a problem found from outside
    std::optional<std::int64_t> iTries;

    bool operator==(const CProblem&) const = default;
};

struct CLastImport {
    std::string sFile; // the path it was delivered under
    std::string sDatabase;
    std::optional<long long> iRows;
    CStateClock::time_point time;

    bool operator==(const CLastImport&) const = default;
};

// The tries of imports since the start, by how they ended (EImportOutcome's order).
using CImportCounts = std::array<std::int64_t, 4>;

struct CServerState {
    std::int64_t iProcess = 0;
    std::string sVersion;
    CStateClock::time_point started;
    std::optional<CStateClock::time_point> stopped; // set once the server has shut down
    std::string sSettingsFile;
    std::optional<CStateClock::time_point> lastPass;
    std::optional<CLastImport> lastImport;
    CImportCounts aiImports{};
    std::vector<CProblem> aProblem; // by kind, then path

    bool operator==(const CServerState&) const = default;
};

// The state file's name in the database folder.
constexpr const char* kStateFileName = "korvelwall-server.state.json";

// "file-failed", "file-unmapped", "file-unreadable", "file-refused", "database-unreadable",
// "watch-lost", "shell-missing", "settings-invalid", "schedule-waiting".
const char* ProblemKindName(EProblemKind eKind);
// Every kind, in the order above.
const std::array<EProblemKind, 9>& AllProblemKinds();
// "ok", "failed", "refused", "withdrawn".
const char* ImportOutcomeName(EImportOutcome eOutcome);
const std::array<EImportOutcome, 4>& AllImportOutcomes();

// A problem of this kind stops the work of the whole server, not of one file.
bool IsServerWide(EProblemKind eKind);
// A problem of this kind concerns a file of the drop folder, and goes with it.
bool IsAboutFile(EProblemKind eKind);

// Times as the state file writes them: UTC to the second, "2026-11-11T09:30:05Z".
std::string UtcText(CStateClock::time_point time);
// The local time to the second, "2026-11-11 10:30:05", as a reader is shown it.
std::string LocalText(CStateClock::time_point time);

// A state file that cannot be used as one.
class CStateFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state as the file holds it, as one JSON object, ending with a line feed:
//   {"format": 1,
//    "server": {"pid", "version", "started", "stopped" (null while it runs), "settings_file"},
//    "last_pass": time or null,
//    "last_import": {"file", "database", "rows" (null when unknown), "time"} or null,
//    "imports": {"ok", "failed", "refused", "withdrawn"},
//    "problems": [{"kind", "path", "message", "since", "tries"}]}
std::string StateFileJson(const CServerState& state);
// Parts of it, for --status --json: a time as UtcText, quoted, or null; one problem as an object;
// the last import as an object or null; the tries of imports as an object.
std::string JsonTime(const std::optional<CStateClock::time_point>& time);
std::string ProblemJson(const CProblem& problem);
std::string LastImportJson(const std::optional<CLastImport>& lastImport);
std::string ImportCountsJson(const CImportCounts& aiImports);
// Reads what StateFileJson wrote. Throws CStateFileError naming what is wrong.
CServerState ParseStateFile(std::string_view sJson);
