#pragma once

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <string>

namespace sqlite {
class connection;
}

// The rows of a CSV file that the shell staged for an import, seen from a connection on the roll
// database or on a copy of it: the staging database is attached to it while the object lives. The
// connection must outlive the object and be outside a transaction when it is made and when it goes.
class CStagedRows : boost::noncopyable {
public:
    // The name the staging database is attached under.
    static constexpr const char* kSchema = "korvel_staging";

    // Throws sqlite_error when the staging database cannot be attached.
    CStagedRows(sqlite::connection& conn, const std::string& sStagingPath);
    ~CStagedRows();

    struct SReplaced {
        std::int64_t iRowsBefore = 0;
        std::int64_t iRows = 0;
    };

    // Within the caller's write transaction: empties the table sTableName of the roll database and
    // copies the staged file's columns sCsvColNames into its columns sDestinationColNames, in the
    // order of the file; drops a staging table an older import left in the roll database. Throws
    // sqlite_error.
    SReplaced ReplaceTable(const std::string& sTableName, const std::string& sCsvColNames,
                           const std::string& sDestinationColNames);

private:
    sqlite::connection& m_conn;
};
