#pragma once

#include "sqlite/basic_statement.h"

namespace sqlite {

// A statement without result rows, compiled once and run again and again with new values bound
// to its parameters (numbered from 1). Bound text and blobs are copied.
class command : public detail::basic_statement {
public:
    command(connection& conn, const std::string& sql);

    // Runs the statement once with the values bound; afterwards it is ready for the next run.
    // Throws sqlite_error when the run fails.
    void execute();
};

} // namespace sqlite
