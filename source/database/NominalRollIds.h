#pragma once

#include <cstdint>
#include <string>

namespace sqlite {
class connection;
}

// The wall keys its rows by the nominal roll's id: a roll whose ids are not unique integers would
// lose people from the wall or stop every rebuild. For the nominal roll sTableName of the main
// database on the connection, whose iWrong rows have an id that is not a unique integer (as
// CRollChanges counts them): how many and the first of them (its row in the file, counted in rowid
// order, and its id), as one line for an operator. Throws sqlite_error.
std::string WrongIdsOf(sqlite::connection& conn, const std::string& sTableName,
                       std::int64_t iWrong);
