/*
 * Joins what the server says of itself in its state file with what can be seen from outside, then
 * condenses the result into one line with an exit code. AddServerHealth looks for the holder of
 * the database folder's lock. With a usable state file it takes the server's own problems and lays
 * them over the waiting files; otherwise it derives problems from the waiting files and databases
 * already read into the status. BriefStatus only reads the status and relies on the server and
 * problems set there, so it comes last.
 */
#include "operators/ServerHealth.h"

#include "intake/DropFolderAdvice.h"
#include "operators/ServerStatus.h"
#include "platform/FolderLock.h"
#include "settings/SettingsLocation.h"
#include "settings/StartupReport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <tuple>

namespace {

std::string ReadStateFile(const std::string& sPath) {
    std::ifstream file(sPath, std::ios::binary);
    if (!file) {
        throw CStateFileError("the state file cannot be opened");
    }
    // The bytes are taken over unchanged. An empty file yields an empty string, which
    // ParseStateFile then refuses as no JSON.
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The state the server that holds the folder's lock wrote; throws CStateFileError when it cannot
// be read or is not that server's.
CServerState ServingServerState(const std::string& sFolder, pid_t iHolder) {
    CServerState state = ParseStateFile(ReadStateFile(sFolder + "/" + kStateFileName));
    // A holder of 0 or less gives no process number to compare, so then only the stopped time can
    // rule the file out. With holder 812, a file that names process 640 is refused.
    if (state.stopped || (iHolder > 0 && state.iProcess != iHolder)) {
        throw CStateFileError("the state file is that of an earlier server (process " +
                              std::to_string(state.iProcess) + ")");
    }
    return state;
}

// The end of what is said of a link, a pipe or a folder in the drop folder.
constexpr std::string_view kLeftWhereItIs = "the server imports only regular files and leaves it "
                                            "where it is";

EWaitingState StateOf(const CProblem& problem) {
    switch (problem.eKind) {
    case EProblemKind::FileUnreadable:
        return EWaitingState::Unreadable;
    case EProblemKind::FileRefused:
        // FileRefused covers both a refused mapping row and an entry that is no regular file; only
        // the end of the message tells them apart. The text therefore has to stay word for word
        // the same as the one CStatusReader::Classify writes.
        return problem.sMessage.ends_with(kLeftWhereItIs) ? EWaitingState::Failed
                                                          : EWaitingState::Unmapped;
    case EProblemKind::FileUnmapped:
        return EWaitingState::Unmapped;
    default:
        break;
    }
    return EWaitingState::Failed;
}

// What the server said of a file, in place of what can be told from outside.
void ShowProblemsOnFiles(CServerStatus& status) {
    for (CWaitingFile& file : status.aWaiting) {
        const std::string sPath = status.paths.sDropFolder + "/" + file.sFile;
        // Problems are matched by the whole path, put together here as folder, slash and file
        // name; the first match decides.
        const auto it = std::find_if(
            status.aProblem.begin(), status.aProblem.end(), [&sPath](const CProblem& problem) {
                return IsAboutFile(problem.eKind) && problem.sPath == sPath;
            });
        if (it == status.aProblem.end()) {
            continue;
        }
        file.eState = StateOf(*it);
        file.sReason = it->sMessage;
        // The count needs both a first time and a number of tries. It is left out for unmapped and
        // refused files. One try reads "; the server tried it 1 time since 2026-11-11 10:30:05".
        if (it->since && it->iTries && it->eKind != EProblemKind::FileUnmapped &&
            it->eKind != EProblemKind::FileRefused) {
            file.sReason += "; the server tried it " + std::to_string(*it->iTries) +
                            (*it->iTries == 1 ? " time" : " times") + " since " +
                            LocalText(*it->since);
        }
    }
}

// Goes the opposite way to StateOf: from the state and reason of each waiting file back to a kind
// of problem.
std::vector<CProblem> ProblemsFromOutside(const CServerStatus& status,
                                          const CSettingsLocation& location) {
    std::vector<CProblem> aProblem;
    const auto add = [&aProblem](EProblemKind eKind, const std::string& sPath,
                                 const std::string& sMessage) {
        // A single look from outside knows neither when a problem began nor how often it was met,
        // so both stay empty.
        aProblem.push_back({eKind, sPath, sMessage, std::nullopt, std::nullopt});
    };
    const CServerPaths& paths = status.paths;
    for (const CWaitingFile& file : status.aWaiting) {
        const std::string sPath = paths.sDropFolder + "/" + file.sFile;
        switch (file.eState) {
        case EWaitingState::Unmapped:
            // Classify gives a refused row and a missing row the same state, so the start of its
            // reason has to tell them apart. A change of that wording must be made in both places.
            add(file.sReason.starts_with("its row of csv_database_name is refused")
                    ? EProblemKind::FileRefused
                    : EProblemKind::FileUnmapped,
                sPath, file.sReason);
            break;
        case EWaitingState::Failed:
            add(file.sReason.ends_with(kLeftWhereItIs) ? EProblemKind::FileRefused
                                                       : EProblemKind::FileFailed,
                sPath, file.sReason);
            break;
        case EWaitingState::Unreadable:
            add(EProblemKind::FileUnreadable, sPath, file.sReason);
            break;
        // Both are normal stages on the way to an import, so they add no problem.
        case EWaitingState::BeingWritten:
        case EWaitingState::Waiting:
            break;
        }
    }
    for (const auto& [sPath, sMessage] : status.aUnreadableDatabase) {
        add(EProblemKind::DatabaseUnreadable, sPath, sMessage);
    }
    if (const auto sAdvice = DropFolderAdvice(paths.sDropFolder)) {
        add(EProblemKind::WatchLost, paths.sDropFolder, *sAdvice);
    }
    if (const auto sAdvice = MissingShellAdvice(paths.sSqliteCmd)) {
        add(EProblemKind::ShellMissing, paths.sSqliteCmd, *sAdvice);
    }
    if (const auto sProblem = SettingsProblem(location)) {
        add(EProblemKind::SettingsInvalid, location.FullFileName(), *sProblem);
    }
    // As the server lists them.
    std::sort(aProblem.begin(), aProblem.end(), [](const CProblem& a, const CProblem& b) {
        // The tie compares the kind by its enumerator order first and the path only between equal
        // kinds.
        return std::tie(a.eKind, a.sPath) < std::tie(b.eKind, b.sPath);
    });
    return aProblem;
}

std::string Counted(std::size_t n, const char* sOne, const char* sMany) {
    return std::to_string(n) + " " + (n == 1 ? sOne : sMany);
}

} // namespace

void AddServerHealth(CServerStatus& status, const CSettingsLocation& location) {
    const std::string& sFolder = status.paths.sDatabaseFolder;
    if (const auto holder = FindFolderLockHolder(sFolder)) {
        try {
            status.server = ServingServerState(sFolder, *holder);
            // The list is copied into the status before ShowProblemsOnFiles runs, because that
            // searches status.aProblem and not the server's own copy.
            status.aProblem = status.server->aProblem;
            ShowProblemsOnFiles(status);
            return;
        } catch (const CStateFileError& e) {
            // The failure is noted and control goes on below the if, so the problems are still
            // found from outside.
            status.asUnreadable.push_back(sFolder + "/" + kStateFileName +
                                          " of the server (process " + std::to_string(*holder) +
                                          "): " + e.what());
        }
    }
    status.aProblem = ProblemsFromOutside(status, location);
}

CBriefStatus BriefStatus(const CServerStatus& status) {
    const bool bServerWide =
        std::any_of(status.aProblem.begin(), status.aProblem.end(),
                    [](const CProblem& problem) { return IsServerWide(problem.eKind); });
    std::string sProblems;
    if (!status.aProblem.empty()) {
        const CProblem& first = status.aProblem.front();
        // Only the first problem is spelled out: two of them read like "2 problems: file-failed
        // /drop/a.csv and 1 more".
        sProblems = Counted(status.aProblem.size(), "problem", "problems") + ": " +
                    ProblemKindName(first.eKind) + " " + first.sPath;
        if (status.aProblem.size() > 1) {
            sProblems += " and " + std::to_string(status.aProblem.size() - 1) + " more";
        }
    }
    // The checks run from the gravest down and the first that applies decides, so a later one can
    // rely on those before it: from here on status.server is set, and the last return has neither
    // problems nor unreadable parts.
    if (!status.server) {
        return {2, "CRITICAL: no server serves " + status.paths.sDatabaseFolder +
                       (sProblems.empty() ? "" : "; " + sProblems)};
    }
    if (bServerWide) {
        return {2, "CRITICAL: " + sProblems};
    }
    if (!status.asUnreadable.empty()) {
        return {2, "CRITICAL: " + status.asUnreadable.front()};
    }
    if (!status.aProblem.empty()) {
        return {1, "WARNING: " + sProblems};
    }
    const CServerState& server = *status.server;
    return {0, "OK: served by process " + std::to_string(server.iProcess) + " since " +
                   LocalText(server.started) + "; " +
                   Counted(status.aConflict.size(), "conflict", "conflicts") + ", last import " +
                   (server.lastImport ? LocalText(server.lastImport->time) : "none")};
}
