#pragma once

#include <boost/noncopyable.hpp>

#include <optional>
#include <string>

struct sqlite3;

namespace sqlite {

// How a connection opens its file.
enum class open_mode {
    // Reads and writes; creates a missing file.
    read_write_create,
    // Reads and writes; a missing file is an error, and none is made.
    read_write,
    // Only reads, taking the locks that keep a writer from changing what it reads: a missing file
    // is an error, and nothing is created but the journal files of a database in WAL mode.
    read_only,
    // Only reads, and writes or creates nothing at all, also not the journal files of a database
    // in WAL mode that no other connection has open (such a file is read as immutable, which
    // takes no lock and makes no -wal or -shm file beside it). For looking, not for copying.
    read_only_leaving_no_file,
};

// One open database file. Every failure throws sqlite_error. Statements made on a connection must
// be destroyed before it is closed. A connection and its statements are used by one thread at a
// time: SQLite does not lock them against each other.
class connection : boost::noncopyable {
public:
    explicit connection(const std::string& file, open_mode mode = open_mode::read_write_create);
    virtual ~connection();

    // Closes any open handle, then opens; returns SQLite's result code and never throws.
    int open(const std::string& file, int flags);
    // Closes the handle if one is held; never throws.
    void close();

    void busy_timeout(int milliseconds);
    // Runs one or more statements separated by semicolons, discarding any rows.
    void exec(const std::string& sql);

    // Makes the statement the connection runs fail with SQLITE_INTERRUPT (and the ones it starts
    // before that one ends); the one call that another thread may make while the connection is in
    // use, as long as it stays open meanwhile. Never throws.
    void interrupt();
    // Gives the memory of the connection's page cache back that no statement holds; for a
    // connection that goes on on another thread, whose allocations would otherwise stay apart.
    // Never throws.
    void release_memory();

    // The rows the last INSERT, UPDATE or DELETE on this connection changed.
    long long changes() const;
    // The value of a pragma of the main database that answers with one number ("data_version").
    long long main_pragma(const std::string& name);

    // The collation the schema declares for a column of a table (BINARY when it names none);
    // nothing when SQLite knows no such column of a table, as for a view.
    std::optional<std::string> column_collation(const std::string& table,
                                                const std::string& column) const;

    // The file of the main database, as SQLite opened it.
    std::string main_file_name() const;

    sqlite3* handle() const { return _handle; }

private:
    sqlite3* _handle = nullptr;
};

} // namespace sqlite
