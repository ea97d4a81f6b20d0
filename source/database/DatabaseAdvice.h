#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sqlite {
class sqlite_error;
}

// What an operator can do about a failed access to a database file, as one plain line, when the
// failure tells its cause: a missing table or column, a file or folder that the server's user may
// not write or read, a database folder that does not exist, a file that is no database. Nothing
// for other failures; a busy database is tried again by itself. The line names the file, the
// folder, the table or column and the user, and the schema file that defines what is missing.
std::optional<std::string> AdviceAfterFailure(const std::string& sPath,
                                              const sqlite::sqlite_error& e);

// The column an SQLite error message says is missing ("no such column: last_nam"), or nothing
// when it names none.
std::optional<std::string> MissingColumnIn(std::string_view sMessage);

// After a failed write into the database file: which of the file and its folder the server's
// user may not write, when one of them is the cause.
std::optional<std::string> WriteAccessAdvice(const std::string& sPath);
