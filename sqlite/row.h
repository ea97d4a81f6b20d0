#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

namespace sqlite {

// A view on the current result row of a statement: valid until the statement steps again, is
// reset or is destroyed. Values are read from SQLite when a column is accessed. An empty row
// marks the end of the rows.
class row {
public:
    row() = default;
    row(sqlite3_stmt* handle, std::uint64_t row_number)
        : _handle(handle), _row_number(row_number) {}

    explicit operator bool() const { return _handle != nullptr; }
    bool operator==(const row& other) const;

    std::uint64_t row_number() const { return _row_number; }

    // The column's value as int or as text; NULL reads as 0 or as empty text. Reading text that
    // is not a whole 32-bit integer as int throws boost::bad_lexical_cast. The index must be
    // below the statement's column count.
    template <class T> T column(unsigned index) const;

private:
    sqlite3_stmt* _handle = nullptr;
    std::uint64_t _row_number = 0;
};

template <> int row::column<int>(unsigned index) const;
template <> std::string row::column<std::string>(unsigned index) const;

} // namespace sqlite
