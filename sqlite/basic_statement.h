#pragma once

#include <boost/noncopyable.hpp>

#include <string>

struct sqlite3_stmt;
struct sqlite3_mutex;

namespace sqlite {

class connection;

namespace detail {

// A compiled statement on a connection, which must outlive it. Only the first statement of the
// text is compiled. Base of the statement classes; never used on its own.
class basic_statement : boost::noncopyable {
public:
    // Compiles the text; throws sqlite_error when SQLite cannot.
    basic_statement(connection& conn, const std::string& sql);
    virtual ~basic_statement();

    // Both return SQLite's result code and never throw.
    virtual int prepare(const std::string& sql);
    virtual int reset();

    // Releases the compiled statement; SQLite's result, 0 when there was none.
    int finalize();

protected:
    connection& _connection;
    sqlite3_stmt* _handle = nullptr;
};

// Holds the connection's SQLite mutex for its life, so that an error message read while it is
// held belongs to the call made under it.
class lock : boost::noncopyable {
public:
    explicit lock(const connection& conn);
    ~lock();

private:
    sqlite3_mutex* _mutex;
};

} // namespace detail
} // namespace sqlite
