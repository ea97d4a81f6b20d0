/*
 * Rebuilds a roll database's wall by running CWallOrder on the connection that Access hands over.
 */
#include "Database.h"
#include "WallOrder.h"

void CDatabase::UpdateDisplayIndex(const std::string& sDatabaseFile) const {
    Access(GetDatabaseFilePath(sDatabaseFile),
           "exception update display index " + sDatabaseFile + ": ",
           [](sqlite::connection& conn) { CWallOrder(conn).Rebuild(); });
}
