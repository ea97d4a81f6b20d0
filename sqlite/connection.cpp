#include "connection.h"

#include "sqlite_error.h"

#include <sqlite3.h>

namespace sqlite {

connection::connection(const std::string& file)
    : connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {}

connection::connection(const std::string& file, int flags) {
    // Multi-thread mode for every connection: SQLite takes no mutex around each call on it, which
    // costs a lock and an unlock per call, several a row, and is needed only when threads share a
    // connection.
    const int result = open(file, flags | SQLITE_OPEN_NOMUTEX);
    if (result != SQLITE_OK) {
        const sqlite_error error(*this, result);
        close();
        throw error;
    }
}

connection::~connection() {
    close();
}

int connection::open(const std::string& file, int flags) {
    close();
    return sqlite3_open_v2(file.c_str(), &_handle, flags, nullptr);
}

void connection::close() {
    if (_handle != nullptr) {
        sqlite3_close(_handle);
        _handle = nullptr;
    }
}

void connection::busy_timeout(int milliseconds) {
    sqlite3_busy_timeout(_handle, milliseconds);
}

void connection::exec(const std::string& sql) {
    detail::check(*this, sqlite3_exec(_handle, sql.c_str(), nullptr, nullptr, nullptr));
}

std::optional<std::string> connection::column_collation(const std::string& table,
                                                        const std::string& column) const {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(_handle, nullptr, table.c_str(), column.c_str(), nullptr,
                                      &collation, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    return std::string(collation);
}

} // namespace sqlite
