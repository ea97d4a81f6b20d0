#pragma once

#include <optional>
#include <string>
#include <vector>

// The kinds of problem a running server keeps open until their cause goes. The intake meets the
// kinds of files and of the drop folder; the others are found where the settings, the shell, the
// databases and the schedules are looked at.
enum class EProblemKind {
    FileFailed,     // a file's import failed, and it is tried again
    FileUnmapped,   // no row of the mapping names the file
    FileUnreadable, // the server's user may not read the file
    FileRefused,    // not taken: the file's row of the mapping is refused, or it is no regular file
    DatabaseUnreadable, // a database the server uses cannot be read
    WatchLost,          // the drop folder cannot be watched: missing, removed or not readable
    ShellMissing,       // the sqlite3 shell does not exist or cannot be run
    SettingsInvalid,    // a value of the settings file cannot be used as written
    ScheduleWaiting,    // a roll database's schedule or poppy expiry failed, and is done again
};

// How one try of an import ended.
enum class EImportOutcome {
    Ok,        // imported, its wall rebuilt and the file deleted
    Failed,    // the shell or the wall rebuild failed; the file stays
    Refused,   // not started: the file could not be read, taken aside or its roll saved first
    Withdrawn, // the file changed while the shell read it; it is imported once left alone
};

// Where the intake tells what it meets, for whoever keeps the server's health. Called on the
// thread that polls the intake, in the order things happen. Paths are as the log names them.
class IIntakeReport {
public:
    // The problem was met, for the first time or again (one more try).
    virtual void ProblemMet(EProblemKind eKind, const std::string& sPath,
                            const std::string& sMessage) = 0;
    // Its cause went.
    virtual void ProblemGone(EProblemKind eKind, const std::string& sPath) = 0;
    // After a pass over the drop folder: the files it holds. A problem of a file that is not
    // among them is gone.
    virtual void FilesPresent(const std::vector<std::string>& asPath) = 0;
    // One try of an import ended; the rows the table holds after an import that went through.
    virtual void ImportEnded(EImportOutcome eOutcome, const std::string& sFilePath,
                             const std::string& sDatabaseName, std::optional<long long> iRows) = 0;

protected:
    ~IIntakeReport() = default;
};
