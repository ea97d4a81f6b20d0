/*
 * Drives one SQLite online backup from constructor to destructor, with step() copying pages in
 * between. The handle doubles as the state: it is null once a step has failed, so neither a later
 * step nor the destructor uses it again.
 */
#include "sqlite/backup.h"

#include "sqlite/connection.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <stdexcept>

namespace sqlite {

backup::backup(connection& destination, connection& source)
    : _destination(destination),
      _handle(sqlite3_backup_init(destination.handle(), "main", source.handle(), "main")) {
    if (_handle == nullptr) {
        throw sqlite_error(_destination, sqlite3_errcode(_destination.handle()));
    }
}

backup::~backup() {
    if (_handle != nullptr) {
        sqlite3_backup_finish(_handle);
    }
}

bool backup::step(int pages) {
    if (_handle == nullptr) {
        throw std::logic_error("a backup that failed cannot go on");
    }
    const int result = sqlite3_backup_step(_handle, pages);
    if (result == SQLITE_OK) {
        return false;
    }
    if (result == SQLITE_DONE) {
        return true;
    }
    // Finishing hands the step's failure to the destination connection, whose message the
    // error then carries.
    sqlite3_backup_finish(_handle);
    _handle = nullptr;
    // code_text knows only primary codes, so the extended bits are cut off: 266 & 0xff is 10, a
    // disk I/O error.
    throw sqlite_error(_destination, result & 0xff);
}

} // namespace sqlite
