/*
 * Steps a statement through its rows, handing out each as a view numbered from 0. begin() resets
 * and takes the first row, the iterator's ++ takes the next, and an empty row ends the loop.
 */
#include "sqlite/query.h"

#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <cassert>

namespace sqlite {

query::query(connection& conn, const std::string& sql) : basic_statement(conn, sql) {
    // The base constructor ran its own prepare, so the override's check is repeated here.
    assert(sqlite3_column_count(_handle) > 0);
}

int query::prepare(const std::string& sql) {
    _next_row_number = 0;
    const int result = basic_statement::prepare(sql);
    assert(result != SQLITE_OK || sqlite3_column_count(_handle) > 0);
    return result;
}

int query::reset() {
    _next_row_number = 0;
    return sqlite3_reset(_handle);
}

row query::step() {
    const detail::lock guard(_connection);
    const int result = sqlite3_step(_handle);
    if (result == SQLITE_DONE) {
        return {};
    }
    if (result == SQLITE_ROW) {
        return {_handle, _next_row_number++};
    }
    throw sqlite_error(_connection, result);
}

query::iterator query::begin() {
    reset();
    return {this, step()};
}

} // namespace sqlite
