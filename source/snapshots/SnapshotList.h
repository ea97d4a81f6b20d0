#pragma once

#include "database/RollCounts.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
