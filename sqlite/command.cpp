#include "sqlite/command.h"

#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

namespace sqlite {

namespace {

// SQLite binds NULL for a null pointer; an empty text or blob is not NULL.
const char* non_null(std::string_view bytes) {
    return bytes.data() != nullptr ? bytes.data() : "";
}

} // namespace

command::command(connection& conn, const std::string& sql) : basic_statement(conn, sql) {}

void command::bind(int parameter, std::int64_t value) {
    detail::check(_connection, sqlite3_bind_int64(_handle, parameter, value));
}

void command::bind(int parameter, double value) {
    detail::check(_connection, sqlite3_bind_double(_handle, parameter, value));
}

void command::bind_text(int parameter, std::string_view value) {
    detail::check(_connection, sqlite3_bind_text64(_handle, parameter, non_null(value),
                                                   value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void command::bind_blob(int parameter, std::string_view bytes) {
    detail::check(_connection, sqlite3_bind_blob64(_handle, parameter, non_null(bytes),
                                                   bytes.size(), SQLITE_TRANSIENT));
}

void command::bind_null(int parameter) {
    detail::check(_connection, sqlite3_bind_null(_handle, parameter));
}

void command::execute() {
    const detail::lock guard(_connection);
    const int result = sqlite3_step(_handle);
    if (result == SQLITE_DONE) {
        sqlite3_reset(_handle);
        return;
    }
    const sqlite_error error(_connection, result);
    sqlite3_reset(_handle);
    throw error;
}

} // namespace sqlite
