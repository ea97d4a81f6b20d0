#pragma once

#include <string>

// Rolls back what writes that did not finish (a server or another program killed in its
// transaction) left in the databases of the folder: each database with a hot journal (see
// HasHotJournal) is opened read-write and read once, which makes SQLite roll the journal back, so
// that programs that may only read (display clients, --status) can open it again. Logs "rolled
// back an import that did not finish in " and the file's name for each, or why it could not.
// Nothing else is touched.
void RollBackUnfinishedWrites(const std::string& sDatabaseFolder, int iBusyTimeoutMilliseconds);
