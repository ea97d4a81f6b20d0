#pragma once

#include "sqlite/basic_statement.h"

#include <cstdint>
#include <string_view>

namespace sqlite {

// A statement without result rows, compiled once and run again and again with new values bound
// to its parameters (numbered from 1). Bound text and blobs are copied.
class command : public detail::basic_statement {
public:
    command(connection& conn, const std::string& sql);

    // Each throws sqlite_error when SQLite refuses the value or the parameter number.
    void bind(int parameter, std::int64_t value);
    void bind(int parameter, double value);
    void bind_text(int parameter, std::string_view value);
    void bind_blob(int parameter, std::string_view bytes);
    void bind_null(int parameter);

    // Runs the statement once with the values bound; afterwards it is ready for the next run.
    // Throws sqlite_error when the run fails.
    void execute();
};

} // namespace sqlite
