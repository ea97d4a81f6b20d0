/*
 * Turns an SQLite result code into an exception whose text joins a fixed description and the
 * connection's own message. check() throws for any code but SQLITE_OK, while the methods that step
 * a statement or a backup build the error themselves, because SQLITE_DONE is a success there. The
 * text is assembled in the constructor, so later calls on the connection do not change it.
 */
#include "sqlite/sqlite_error.h"

#include "sqlite/connection.h"

#include <sqlite3.h>

#include <iterator>
#include <stdexcept>

namespace sqlite {

namespace {

struct code_description {
    int code;
    const char* text;
};

constexpr code_description code_descriptions[] = {
    {0, "Successful result"},
    {1, "SQL error or missing database"},
    {2, "Internal logic error in SQLite"},
    {3, "Access permission denied"},
    {4, "Callback routine requested an abort"},
    {5, "The database file is locked"},
    {6, "A table in the database is locked"},
    {7, "A malloc() failed"},
    {8, "Attempt to write a readonly database"},
    {9, "Operation terminated by sqlite3_interrupt()"},
    {10, "Some kind of disk I/O error occurred"},
    {11, "The database disk image is malformed"},
    {12, "NOT USED. Table or record not found"},
    {13, "Insertion failed because database is full"},
    {14, "Unable to open the database file"},
    {15, "NOT USED. Database lock protocol error"},
    {16, "Database is empty"},
    {17, "The database schema changed"},
    {18, "String or BLOB exceeds size limit"},
    {19, "Abort due to constraint violation"},
    {20, "Data type mismatch"},
    {21, "Library used incorrectly"},
    {22, "Uses OS features not supported on host"},
    {23, "Authorization denied"},
    {24, "Auxiliary database format error"},
    {25, "2nd parameter to sqlite3_bind out of range"},
    {26, "File opened that is not a database file"},
    {100, "sqlite3_step() has another row ready"},
    {101, "sqlite3_step() has finished executing"},
};

} // namespace

// sqlite3_errmsg describes the connection's latest call, so build the error before making another.
// Code 5 from a busy database gives "The database file is locked: database is locked".
sqlite_error::sqlite_error(const connection& conn, int code)
    : _code(code), _message(code_text(code) + ": " + sqlite3_errmsg(conn.handle())) {}

sqlite_error::~sqlite_error() = default;

const char* sqlite_error::what() const noexcept {
    return _message.c_str();
}

std::string sqlite_error::code_text(int code) {
    // Only an exact match counts: the extended code 266 is not found, though its primary code 10
    // is.
    for (const auto& description : code_descriptions) {
        if (description.code == code) {
            return description.text;
        }
    }
    throw std::range_error("bad sqlite error code");
}

void detail::check(const connection& conn, int code) {
    if (code != SQLITE_OK) {
        throw sqlite_error(conn, code);
    }
}

} // namespace sqlite
