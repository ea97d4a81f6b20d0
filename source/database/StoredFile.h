#pragma once

#include <cstdint>
#include <optional>

struct sqlite3_file;

namespace sqlite {
class connection;
}

// The main database's file of a connection as SQLite holds it open, read through SQLite's own
// handle: opening the file a second time and closing it would drop every lock the process holds
// on it. What the file holds is what the database holds only while the connection has a lock on
// it and the database is not in WAL mode, whose newest pages lie beside the file.

// The handle, or null when the connection has none (a database in memory).
sqlite3_file* MainFileOf(sqlite::connection& conn);

// The file's header says so (its read and write versions are 2), whatever a connection was told.
// True as well when the header cannot be read.
bool IsInWalMode(sqlite3_file& file);

// The file change counter of the header, which every commit to a database not in WAL mode raises.
// Nothing for a database in WAL mode or a file that cannot be read.
std::optional<std::uint32_t> StoredChangeCounter(sqlite::connection& conn);

// Copies the file byte for byte to the start of the descriptor iFd, a new empty file. False,
// having copied nothing usable, for a database in WAL mode. Call it within a read transaction
// that has read the database, so that nobody writes meanwhile. Throws std::runtime_error when
// the file cannot be read, and std::system_error (with the errno) when the copy cannot be written.
bool CopyStoredFile(sqlite::connection& conn, int iFd);
