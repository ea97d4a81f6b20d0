#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sqlite {
class connection;
}

// One number for a table of the main database as its file stores it: the bytes of every page of
// the table (its b-tree and overflow pages, in the b-tree's order) and the schema's version. While
// the number stays the same, nobody changed the table, and telling so reads no row. Nothing when
// the file alone does not tell (a database in WAL mode keeps its newest pages beside it) or SQLite
// cannot list the table's pages. Read within a transaction, so that nobody writes meanwhile.
// Throws sqlite_error.
std::optional<std::uint64_t> StoredPagesDigest(sqlite::connection& conn, const std::string& sTable);
