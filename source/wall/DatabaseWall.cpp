/*
 * Rebuilds the wall of one database through CWallOrder on the connection Access supplies, and
 * reports whether Access ended as Done.
 */
#include "database/Database.h"
#include "wall/WallOrder.h"

bool CDatabase::UpdateDisplayIndex(const std::string& sDatabaseFile) const {
    return EAccess::Done == Access(GetDatabaseFilePath(sDatabaseFile),
                                   "exception update display index " + sDatabaseFile + ": ",
                                   [](sqlite::connection& conn) { CWallOrder(conn).Rebuild(); });
}
