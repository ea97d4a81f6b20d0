#pragma once

#include <boost/noncopyable.hpp>

namespace sqlite {

class connection;

// Commit or nothing: begins a transaction on construction and rolls it back on destruction unless
// commit() has run. The connection must outlive the guard.
class transaction : boost::noncopyable {
public:
    // Takes the write lock at once, so a busy database is waited for (busy time-out) before any
    // work is done rather than failing when a read turns into a write. Throws sqlite_error.
    explicit transaction(connection& conn);
    // Rolls back unless committed; never throws.
    ~transaction();

    // Throws sqlite_error when SQLite cannot commit; the destructor then rolls back.
    void commit();

private:
    connection& _connection;
    bool _committed = false;
};

} // namespace sqlite
