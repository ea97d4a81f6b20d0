/*
 * Reads the columns of a statement's current row straight from SQLite, each accessor passing its
 * index through checked_index first.
 */
#include "sqlite/row.h"

#include <boost/lexical_cast.hpp>

#include <sqlite3.h>

#include <cassert>

namespace sqlite {

namespace {

// The handle serves only the assert, which NDEBUG removes.
int checked_index([[maybe_unused]] sqlite3_stmt* handle, unsigned index) {
    assert(static_cast<int>(index) < sqlite3_column_count(handle));
    return static_cast<int>(index);
}

const char* column_text(sqlite3_stmt* handle, unsigned index) {
    return reinterpret_cast<const char*>(sqlite3_column_text(handle, checked_index(handle, index)));
}

} // namespace

bool row::operator==(const row& other) const {
    // Empty rows are equal whatever their number, which is how a loop over a query meets end().
    if (_handle == nullptr || other._handle == nullptr) {
        return _handle == other._handle;
    }
    // Rows of one statement share its handle, so only the number tells row 0 from row 1.
    return _handle == other._handle && _row_number == other._row_number;
}

template <> int row::column<int>(unsigned index) const {
    const char* text = column_text(_handle, index);
    // The value goes through its text form: an integer 12 and a text "12" both give 12, while 1.5
    // throws.
    return text == nullptr ? 0 : boost::lexical_cast<int>(text);
}

template <> std::string row::column<std::string>(unsigned index) const {
    const char* text = column_text(_handle, index);
    return text == nullptr ? std::string() : std::string(text);
}

datatype row::column_type(unsigned index) const {
    return static_cast<datatype>(sqlite3_column_type(_handle, checked_index(_handle, index)));
}

std::int64_t row::column_int64(unsigned index) const {
    return sqlite3_column_int64(_handle, checked_index(_handle, index));
}

double row::column_double(unsigned index) const {
    return sqlite3_column_double(_handle, checked_index(_handle, index));
}

std::string_view row::column_bytes(unsigned index) const {
    const int column = checked_index(_handle, index);
    // The blob form of a text is its stored bytes: no conversion, no terminator added.
    const void* bytes = sqlite3_column_blob(_handle, column);
    // Asked after the blob call, so the size is that of the form returned there. NULL and an empty
    // blob both give an empty view; column_type tells them apart.
    return {static_cast<const char*>(bytes),
            static_cast<std::size_t>(sqlite3_column_bytes(_handle, column))};
}

} // namespace sqlite
