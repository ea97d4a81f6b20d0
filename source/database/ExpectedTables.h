#pragma once

#include <span>
#include <string>
#include <vector>

namespace sqlite {
class connection;
}

// A table the server reads or writes, with the columns it uses.
struct CExpectedTable {
    const char* sName;
    std::vector<const char*> asColumn;
};

// The five tables of metadata.sl3 and of a roll database, as schema/metadata.sql and
// schema/roll.sql create them.
std::span<const CExpectedTable> MetadataTables();
std::span<const CExpectedTable> RollTables();

// The columns of the table as the database declares them, in their order; empty when it has no
// such table (names match without regard to ASCII case, as in SQL). Throws sqlite_error when the
// schema cannot be read.
std::vector<std::string> ColumnsOf(sqlite::connection& conn, const std::string& sTable);

// Whether the database has the table (or a view of that name): the one way the server tells a
// missing table, without regard to ASCII case. Throws sqlite_error when the schema cannot be read.
bool HasTable(sqlite::connection& conn, const std::string& sTable);

// Whether the name is among the columns, without regard to ASCII case.
bool HasColumn(const std::vector<std::string>& asColumn, const std::string& sName);
