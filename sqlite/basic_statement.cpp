#include "sqlite/basic_statement.h"

#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

namespace sqlite::detail {

basic_statement::basic_statement(connection& conn, const std::string& sql) : _connection(conn) {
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
    _handle = nullptr;
    return result;
}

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
