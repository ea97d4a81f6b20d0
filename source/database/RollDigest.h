#pragma once

#include <cstdint>
#include <string>

namespace sqlite {
class connection;
class row;
} // namespace sqlite

// The read of a roll's fingerprint: "SELECT id, <every other column> FROM main.nominalroll", and
// how many other columns there are.
struct SRollSelect {
    std::string sSql;
    unsigned nColumns = 0;
};

// The select for the nominal roll of the main database on the connection. Throws sqlite_error.
SRollSelect RollSelect(sqlite::connection& conn);

// A digest of the types and values of the row's columns 1 to nColumns.
std::uint64_t RowDigest(const sqlite::row& pRow, unsigned nColumns);
