#pragma once

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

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

    // Values for the statement's parameters (numbered from 1), kept over a reset; binding resets
    // a run in progress. Bound text and blobs are copied. Each throws sqlite_error when SQLite
    // refuses the value or the number.
    void bind(int parameter, std::int64_t value);
    void bind(int parameter, double value);
    void bind_text(int parameter, std::string_view value);
    void bind_blob(int parameter, std::string_view bytes);
    void bind_null(int parameter);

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
