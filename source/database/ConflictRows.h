#pragma once

#include "database/DatabaseRecords.h"

#include <functional>
#include <memory>

namespace sqlite {
class connection;
}

// Why a conflict row is refused.
inline constexpr const char* kConflictOutsideFolder =
    "database_file must name a file inside the database folder";

// Reads the rows of the metadata table conflict and hands each, in the order SQLite delivers them,
// to take, but for a row whose database_file leads out of the database folder: that one goes to
// refuse instead, so that no reader of the rows opens a file outside the folder. Throws
// sqlite_error.
void ReadConflictRows(sqlite::connection& conn,
                      const std::function<void(std::shared_ptr<CDatabaseConflict>)>& take,
                      const std::function<void(const CDatabaseConflict&)>& refuse);
