/*
 * Splits the rows of the conflict table between two callbacks by where database_file leads, one
 * row at a time, so records already handed to take stay with it when a later row throws.
 */
#include "database/ConflictRows.h"

#include "database/DatabaseNames.h"
#include "sqlite/query.h"

void ReadConflictRows(sqlite::connection& conn,
                      const std::function<void(std::shared_ptr<CDatabaseConflict>)>& take,
                      const std::function<void(const CDatabaseConflict&)>& refuse) {
    sqlite::query q_select(conn, "select id, name, csv_name, database_file from conflict");
    for (const sqlite::row pRow : q_select) {
        auto pConflict = std::make_shared<CDatabaseConflict>(
            pRow.column<int>(0), pRow.column<std::string>(1), pRow.column<std::string>(2),
            pRow.column<std::string>(3));
        if (IsInsideDatabaseFolder(pConflict->database_file)) {
            take(std::move(pConflict));
        } else {
            // The record is lent for this call only; refuse must copy what it keeps.
            refuse(*pConflict);
        }
    }
}
