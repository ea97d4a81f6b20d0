#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a roll database holds, as far as an operator deciding on a snapshot needs to know: the
// people on the nominal roll, the rows of the wall, and the poppies on the wall (poppy_id set and
// not taken off as expired).
struct CRollCounts {
    std::int64_t iNames = 0;
    std::int64_t iWall = 0;
    std::int64_t iPoppies = 0;

    bool operator==(const CRollCounts&) const = default;

    // "names: 1000, wall: 1000, poppies: 12".
    std::string Describe() const;
};

// One snapshot of a roll database.
struct CSnapshotEntry {
    std::string sName; // the file name in the database's snapshot folder
    std::chrono::system_clock::time_point taken;
    // What it holds; nothing when it cannot be read, sUnreadable then says why.
    std::optional<CRollCounts> counts;
    std::string sUnreadable;

    // The time it was taken, "2026-11-11 09:30:05 UTC".
    std::string TakenText() const;
};

// A conflict with the snapshots of its roll database, oldest first, for the operator to pick
// from.
struct CConflictSnapshots {
    std::string sConflictName;
    std::string sDatabaseFile;
    // What the live database holds now; nothing when it cannot be read.
    std::optional<CRollCounts> current;
    std::vector<CSnapshotEntry> aSnapshot;
};

// The snapshot an operator picked to restore.
struct CSnapshotChoice {
    std::string sDatabaseFile;
    std::string sSnapshot;
};

namespace sqlite {
class connection;
}

// Counts what the database on the connection holds; a table it lacks counts as empty. Throws
// sqlite_error.
CRollCounts ReadRollCounts(sqlite::connection& conn);
