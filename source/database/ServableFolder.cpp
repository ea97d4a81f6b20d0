/*
 * Runs its checks from the cheapest to the deepest and returns the text of the first that fails:
 * the folder, the metadata file's presence, then a real read through SQLite. The connection lives
 * only for that read.
 */
#include "database/ServableFolder.h"

#include "database/Database.h"
#include "platform/FileAccess.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <exception>

std::optional<std::string> WhyFolderCannotBeServed(const std::string& sDatabaseFolder,
                                                   int iBusyTimeoutMilliseconds) {
    if (!IsFolder(sDatabaseFolder)) {
        return "the database folder " + sDatabaseFolder + " does not exist";
    }
    const std::string sMetadata = sDatabaseFolder + "/" + CDatabase::kMetadataFileName;
    if (!Exists(sMetadata)) {
        return "there is no " + std::string(CDatabase::kMetadataFileName) +
               " in the database folder " + sDatabaseFolder;
    }
    try {
        sqlite::connection conn(sMetadata, sqlite::open_mode::read_only_leaving_no_file);
        conn.busy_timeout(iBusyTimeoutMilliseconds);
        // Reading the schema shows a file that is no database.
        sqlite::query q_select(conn, "select count(*) from sqlite_schema");
        // SQLite puts off reading the file until a statement needs it, so opening alone would not
        // fail on foreign content.
        q_select.step();
    } catch (const std::exception& e) {
        return sMetadata + " cannot be opened: " + e.what();
    }
    return std::nullopt;
}
