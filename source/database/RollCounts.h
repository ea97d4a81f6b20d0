#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sqlite {
class connection;
}

// What a roll database holds, as far as an operator needs to know: the people on the nominal
// roll, the rows of the wall, and the poppies on the wall (poppy_id set and not taken off as
// expired). A count is empty when the database has no table to count it in.
struct CRollCounts {
    std::optional<std::int64_t> iNames;
    std::optional<std::int64_t> iWall;
    std::optional<std::int64_t> iPoppies;

    bool operator==(const CRollCounts&) const = default;

    // "names: 1000, wall: 1000, poppies: 12".
    std::string Describe() const;
    // A count as Describe shows it: the number, or "no table".
    static std::string Text(const std::optional<std::int64_t>& iCount);
};

// Counts what the database on the connection holds. Throws sqlite_error.
CRollCounts ReadRollCounts(sqlite::connection& conn);
