#include "row.h"

#include <boost/lexical_cast.hpp>

#include <sqlite3.h>

#include <cassert>

namespace sqlite {

namespace {

const char* column_text(sqlite3_stmt* handle, unsigned index) {
    assert(static_cast<int>(index) < sqlite3_column_count(handle));
    return reinterpret_cast<const char*>(sqlite3_column_text(handle, static_cast<int>(index)));
}

} // namespace

bool row::operator==(const row& other) const {
    if (_handle == nullptr || other._handle == nullptr) {
        return _handle == other._handle;
    }
    return _handle == other._handle && _row_number == other._row_number;
}

template <> int row::column<int>(unsigned index) const {
    const char* text = column_text(_handle, index);
    return text == nullptr ? 0 : boost::lexical_cast<int>(text);
}

template <> std::string row::column<std::string>(unsigned index) const {
    const char* text = column_text(_handle, index);
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace sqlite
