/*
 * Manages one SQLite prepared statement, and the guard that holds its connection's mutex. The
 * constructor compiles the text, the binds reset the statement and set values, and the destructor
 * finalizes it. prepare, reset and finalize return SQLite's code, while the constructor and the
 * binds turn a failure into an exception through check.
 */
#include "sqlite/basic_statement.h"

#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

namespace sqlite::detail {

namespace {

// SQLite binds NULL for a null pointer; an empty text or blob is not NULL.
const char* non_null(std::string_view bytes) {
    return bytes.data() != nullptr ? bytes.data() : "";
}

} // namespace

basic_statement::basic_statement(connection& conn, const std::string& sql) : _connection(conn) {
    // Virtual dispatch does not reach a derived prepare while the base is being constructed, so
    // the call names its class.
    check(_connection, basic_statement::prepare(sql));
}

basic_statement::~basic_statement() {
    finalize();
}

int basic_statement::prepare(const std::string& sql) {
    finalize();
    return sqlite3_prepare_v2(_connection.handle(), sql.c_str(), static_cast<int>(sql.size() + 1),
                              &_handle, nullptr);
}

int basic_statement::reset() {
    return sqlite3_reset(_handle);
}

int basic_statement::finalize() {
    if (_handle == nullptr) {
        return SQLITE_OK;
    }
    const int result = sqlite3_finalize(_handle);
    // With the handle null, a second call, such as the destructor's, returns SQLITE_OK instead of
    // freeing twice.
    _handle = nullptr;
    return result;
}

void basic_statement::bind(int parameter, std::int64_t value) {
    // SQLite refuses to bind while a run is in progress. The call is virtual, so a query also
    // restarts its row numbers.
    reset();
    check(_connection, sqlite3_bind_int64(_handle, parameter, value));
}

void basic_statement::bind(int parameter, double value) {
    reset();
    check(_connection, sqlite3_bind_double(_handle, parameter, value));
}

void basic_statement::bind_text(int parameter, std::string_view value) {
    reset();
    check(_connection, sqlite3_bind_text64(_handle, parameter, non_null(value), value.size(),
                                           SQLITE_TRANSIENT, SQLITE_UTF8));
}

void basic_statement::bind_blob(int parameter, std::string_view bytes) {
    reset();
    check(_connection,
          sqlite3_bind_blob64(_handle, parameter, non_null(bytes), bytes.size(), SQLITE_TRANSIENT));
}

void basic_statement::bind_null(int parameter) {
    reset();
    check(_connection, sqlite3_bind_null(_handle, parameter));
}

// SQLite gives no mutex for a connection opened with SQLITE_OPEN_NOMUTEX; the guard then does
// nothing.
lock::lock(const connection& conn) : _mutex(sqlite3_db_mutex(conn.handle())) {
    if (_mutex != nullptr) {
        sqlite3_mutex_enter(_mutex);
    }
}

lock::~lock() {
    if (_mutex != nullptr) {
        sqlite3_mutex_leave(_mutex);
    }
}

} // namespace sqlite::detail
