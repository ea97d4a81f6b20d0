#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace sqlite {

// SQLite's fundamental types, with SQLite's numbers.
enum class datatype { integer = 1, real = 2, text = 3, blob = 4, null = 5 };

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

    // The value as SQLite holds it, for readers that must keep every type apart. Read the type
    // first: the other accessors convert the value when asked for another type.
    datatype column_type(unsigned index) const;
    std::int64_t column_int64(unsigned index) const;
    double column_double(unsigned index) const;
    // The bytes of a text (in the database's encoding) or blob value, valid as long as the row.
    std::string_view column_bytes(unsigned index) const;

private:
    sqlite3_stmt* _handle = nullptr;
    std::uint64_t _row_number = 0;
};

template <> int row::column<int>(unsigned index) const;
template <> std::string row::column<std::string>(unsigned index) const;

} // namespace sqlite
