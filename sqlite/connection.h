#pragma once

#include <boost/noncopyable.hpp>

#include <optional>
#include <string>

struct sqlite3;

namespace sqlite {

// One open database file. Opening creates a missing file; every failure throws sqlite_error.
// Statements made on a connection must be destroyed before it is closed. A connection and its
// statements are used by one thread at a time: SQLite does not lock them against each other.
class connection : boost::noncopyable {
public:
    // Opens the file read-write, creating it when missing, without a mutex of its own.
    explicit connection(const std::string& file);
    // Opens the file with SQLite's open flags (SQLITE_OPEN_READONLY, say).
    connection(const std::string& file, int flags);
    virtual ~connection();

    // Closes any open handle, then opens; returns SQLite's result code and never throws.
    int open(const std::string& file, int flags);
    // Closes the handle if one is held; never throws.
    void close();

    void busy_timeout(int milliseconds);
    // Runs one or more statements separated by semicolons, discarding any rows.
    void exec(const std::string& sql);

    // The collation the schema declares for a column of a table (BINARY when it names none);
    // nothing when SQLite knows no such column of a table, as for a view.
    std::optional<std::string> column_collation(const std::string& table,
                                                const std::string& column) const;

    sqlite3* handle() const { return _handle; }

private:
    sqlite3* _handle = nullptr;
};

} // namespace sqlite
