#pragma once

#include <exception>
#include <string>

namespace sqlite {

class connection;

// The one exception of the access layer: the description of SQLite's result code, ": " and
// SQLite's own message for the connection's latest failure.
class sqlite_error : public std::exception {
public:
    // Throws std::range_error("bad sqlite error code") instead when the code is unknown.
    sqlite_error(const connection& conn, int code);
    ~sqlite_error() override;

    const char* what() const noexcept override;
    int code() const { return _code; }

    // The description of a primary result code; std::range_error for any other code.
    static std::string code_text(int code);

private:
    int _code;
    std::string _message;
};

namespace detail {

// The one place where a result code of a call on the connection becomes an exception: throws
// sqlite_error unless the code is SQLITE_OK.
void check(const connection& conn, int code);

} // namespace detail

} // namespace sqlite
