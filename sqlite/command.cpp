/*
 * Runs a statement in a single step and resets it afterwards, on failure too.
 */
#include "sqlite/command.h"

#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

namespace sqlite {

command::command(connection& conn, const std::string& sql) : basic_statement(conn, sql) {}

void command::execute() {
    const detail::lock guard(_connection);
    const int result = sqlite3_step(_handle);
    if (result == SQLITE_DONE) {
        sqlite3_reset(_handle);
        return;
    }
    // Built before the reset so that it carries the message of the failed step.
    const sqlite_error error(_connection, result);
    sqlite3_reset(_handle);
    throw error;
}

} // namespace sqlite
