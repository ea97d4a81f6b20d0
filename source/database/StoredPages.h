#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sqlite {
class connection;
}

// One number for everything in the main database as its file stores it but the table sTable and
// its indexes: the bytes of every page of every other table and index (b-tree and overflow pages,
// in each b-tree's order, the schema's own first page without the file's header) and the header's
// schema version, user version and application id. While the number stays the same, nobody
// changed anything but that table, and telling so reads no row. The free pages are left out: which
// pages a write took from them or gave back changes nothing a reader sees. Nothing when the file
// alone does not tell (a database in WAL mode keeps its newest pages beside it) or SQLite cannot
// list the pages. Read within a transaction, so that nobody writes meanwhile. Throws sqlite_error.
std::optional<std::uint64_t> StoredPagesDigestBesides(sqlite::connection& conn,
                                                      const std::string& sTable);
