/*
 * Lists the snapshots of a database or restores one of them for the command line.
 * RunRestoreCommand first turns away unfit names, then takes the folder and the number of
 * snapshots kept from the settings. Without a snapshot it prints the list, which takes no lock;
 * with one it calls Restore, which holds the folder's lock until the copying is over. Failures
 * that Restore catches become a line on err and exit status 1, while an exception from listing
 * passes on to the caller.
 */
#include "snapshots/RestoreCommand.h"

#include "database/Database.h"
#include "database/DatabaseNames.h"
#include "platform/FolderLock.h"
#include "settings/Settings.h"
#include "snapshots/SnapshotFolder.h"
#include "snapshots/Snapshots.h"

#include <boost/format.hpp>

#include <chrono>
#include <ostream>
#include <system_error>

namespace {

constexpr const char* kProgram = "korvelwall-server: ";
// Left-aligned columns: a name with a six-digit number has 20 + 1 + 6 + 4 = 31 characters and fits
// the 33, and the time has 23 and fits the 25. A longer value is not cut but pushes its row to the
// right.
constexpr const char* kRow = "%-33s %-25s %10s %10s %10s\n";

void PrintSnapshots(const CSnapshots& snapshots, const std::string& sFolder,
                    const std::string& sDatabaseFile, std::ostream& out) {
    const auto aSnapshot = snapshots.List(sDatabaseFile);
    const std::string sSnapshotFolder = CSnapshotFolder(sFolder, sDatabaseFile).Path();
    if (aSnapshot.empty()) {
        out << "There is no snapshot of " << sDatabaseFile << " in " << sSnapshotFolder << ".\n";
        return;
    }
    out << "Snapshots of " << sDatabaseFile << " in " << sSnapshotFolder << ", newest first:\n"
        << boost::format(kRow) % "snapshot" % "taken" % "names" % "wall" % "poppies";
    // List gives the oldest first, hence the walk from the end.
    for (auto itSnapshot = aSnapshot.rbegin(); itSnapshot != aSnapshot.rend(); ++itSnapshot) {
        const CSnapshotEntry& snapshot = *itSnapshot;
        if (snapshot.counts) {
            out << boost::format(kRow) % snapshot.sName % snapshot.TakenText() %
                       CRollCounts::Text(snapshot.counts->iNames) %
                       CRollCounts::Text(snapshot.counts->iWall) %
                       CRollCounts::Text(snapshot.counts->iPoppies);
        } else {
            // The first two widths are those of kRow, so the row of an unreadable snapshot lines
            // up with the others.
            out << boost::format("%-33s %-25s unreadable: %s\n") % snapshot.sName %
                       snapshot.TakenText() % snapshot.sUnreadable;
        }
    }
}

// Restores while holding the folder's lock, so that no server works on the database meanwhile.
bool Restore(const CSnapshots& snapshots, const std::string& sFolder,
             const std::string& sDatabaseFile, const std::string& sSnapshot, std::ostream& out,
             std::ostream& err) {
    try {
        // Taken before the database is touched and given back when the try block is left, by an
        // exception too.
        const CFolderLock lock(sFolder);
        out << snapshots.Restore(sDatabaseFile, sSnapshot, std::chrono::system_clock::now())
                   .Describe(sDatabaseFile, sSnapshot)
            << "\n";
        return true;
    } catch (const CFolderLockHeld& e) {
        err << kProgram
            << boost::format("a korvelwall-server (process %1%) serves the database folder %2%; "
                             "stop the server first, then restore") %
                   e.Holder() % sFolder
            << "\n";
    } catch (const std::system_error& e) {
        err << kProgram << "the database folder cannot be locked: " << e.what() << "\n";
    } catch (const CSnapshotError& e) {
        err << kProgram << e.what() << "\n";
    }
    return false;
}

} // namespace

int RunRestoreCommand(const CSettingsLocation& settingsLocation, const std::string& sDatabaseFile,
                      const std::optional<std::string>& snapshot, std::ostream& out,
                      std::ostream& err) {
    if (!IsInsideDatabaseFolder(sDatabaseFile)) {
        err << kProgram << "'" << sDatabaseFile
            << "' is not a database file in the database folder: give its name there, without "
               "'..' and not as an absolute path\n";
        return 1;
    }
    // Only the folder part is tested here; whether the name has a snapshot's form and the file
    // exists is settled in CSnapshots::Restore.
    if (snapshot && snapshot->find('/') != std::string::npos) {
        err << kProgram << "'" << *snapshot
            << "' is not a snapshot's name: give it as the list shows it, without a folder\n";
        return 1;
    }
    const CSettings settings(settingsLocation.FileName());
    const std::string sFolder = settingsLocation.ResolveFull(settings.GetPathDatabase());
    // A restore keeps a snapshot of what it replaces among those kept; the busy time-out is the
    // server's.
    const CSnapshots snapshots(sFolder, settings.GetSnapshotsKept(),
                               CDatabase::kBusyTimeoutMilliseconds);
    if (!snapshot) {
        PrintSnapshots(snapshots, sFolder, sDatabaseFile, out);
        // An empty list counts as done too.
        return 0;
    }
    return Restore(snapshots, sFolder, sDatabaseFile, *snapshot, out, err) ? 0 : 1;
}
