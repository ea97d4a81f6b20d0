#include "sqlite/transaction.h"

#include "sqlite/connection.h"

#include <sqlite3.h>

namespace sqlite {

transaction::transaction(connection& conn) : _connection(conn) {
    _connection.exec("BEGIN IMMEDIATE");
}

transaction::~transaction() {
    if (!_committed) {
        // SQLite may have rolled back on its own after some failures; its answer is not needed.
        sqlite3_exec(_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void transaction::commit() {
    _connection.exec("COMMIT");
    _committed = true;
}

} // namespace sqlite
