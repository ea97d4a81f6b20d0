#pragma once

#include <string>

class CDatabaseCsvDatabaseName;

// What an import through a row of csv_database_name meets in the database folder, as far as the
// files tell it without the shell: whether the server takes the row at all, and whether its roll
// database, table and destination columns are there.
struct CMappingRowCheck {
    enum class EOutcome {
        Sound,      // the row is taken and names what is there
        Refused,    // the server refuses the row; sProblem says why
        Fails,      // every import through the row fails; sProblem says why, sFix what to do
        Unreadable, // the roll database cannot be read now; sProblem says why
    };

    EOutcome eOutcome = EOutcome::Sound;
    std::string sProblem;
    std::string sFix;
};

// Only reads: the roll database is opened read-only, and nothing is created or locked beyond
// SQLite's read lock.
CMappingRowCheck CheckMappingRow(const CDatabaseCsvDatabaseName& row,
                                 const std::string& sDatabaseFolder, int iBusyTimeoutMilliseconds);
