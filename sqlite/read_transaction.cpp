#include "sqlite/read_transaction.h"

#include "sqlite/connection.h"

#include <sqlite3.h>

namespace sqlite {

read_transaction::read_transaction(connection& conn) : _connection(conn) {
    _connection.exec("BEGIN DEFERRED");
}

read_transaction::~read_transaction() {
    // Nothing was written: ending it only lets the read lock go.
    sqlite3_exec(_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace sqlite
