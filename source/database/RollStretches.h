#pragma once

#include "sqlite/connection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sqlite {
class query;
}

// The rows of the nominal roll: how many, and their first and last rowid.
struct SRollSpan {
    std::size_t nRows = 0;
    std::int64_t iFirstRowid = 0;
    std::int64_t iLastRowid = 0;

    // Rowids without a gap, as an import into an emptied table numbers them.
    bool IsContiguous() const {
        return nRows > 0 && static_cast<std::uint64_t>(iLastRowid - iFirstRowid) == nRows - 1;
    }
};

// The span of the nominal roll of the main database on the connection. Throws sqlite_error.
SRollSpan SpanOf(sqlite::connection& conn);

// A stretch of the roll's rows by rowid, and the place of its first row among them.
struct SRollStretch {
    std::int64_t iFirstRowid = 0;
    std::int64_t iLastRowid = 0;
    std::size_t iFirstRow = 0;
};

// Fewer rows than this a reader of its own would not read sooner than its start costs.
inline constexpr std::size_t kRowsPerReader = 50000;

// The roll's rows in up to nReaders stretches of about equal size, in rowid order, to be read side
// by side; one stretch for a small roll and for a roll with gaps in its rowids, whose rows' places
// are not known before they are read.
std::vector<SRollStretch> StretchesOf(const SRollSpan& span, unsigned nReaders);

// A connection of its own that reads a stretch of the roll of the database file at sPath once:
// each page is read once, so a few pages of cache do, and several such readers side by side take
// little memory beside the wall's sort. Throws sqlite_error.
class CStretchReader : public sqlite::connection {
public:
    explicit CStretchReader(const std::string& sPath);
};

// Runs sSelect, a SELECT of the nominal roll without a WHERE clause, over the rows of each stretch
// side by side: the first on conn, each other on a CStretchReader of its own to the same file,
// whose roll must be committed and stay as it is. Gives read each stretch's place in stretches and
// its query, ready to be walked. Rethrows what a read threw, as RunSideBySide does.
void ReadStretchesSideBySide(sqlite::connection& conn, const std::vector<SRollStretch>& stretches,
                             const std::string& sSelect,
                             const std::function<void(std::size_t, sqlite::query&)>& read);

// How many readers the machine's processors keep busy, at most nMost.
unsigned ReadersForProcessors(unsigned nMost);
