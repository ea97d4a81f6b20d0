#pragma once

#include "FolderWatch.h"

#include <boost/noncopyable.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDatabase;
class CDatabaseCsvDatabaseName;

// Watches the CSV drop folder and imports each file whose name the metadata table
// csv_database_name maps to a roll database and table: the file is imported, deleted when the
// import succeeded, and every roll database that received a file gets its wall rebuilt. A file
// without a mapping is logged and left in place; a file still being written is left alone until
// its writer has closed it.
//
// Shares the database object with the application; owns the folder watch, which ends with the
// object. Nothing here throws: problems with the folder or the database are logged.
class CCsvLoader : boost::noncopyable {
public:
    // Resolves the folder, reads the mapping, starts the watch and imports what already lies in
    // the folder. Without a database object the mapping is empty and nothing is imported.
    CCsvLoader(const std::string& sFolderPath, std::shared_ptr<CDatabase> pDatabase);

    // Never waits. True when the folder changed and the intake pass that followed processed at
    // least one mapped file, whether or not its import succeeded.
    bool PollDropFolder();

private:
    // One intake pass over the folder; true when it processed a mapped file.
    bool LoadCsvFiles();

    // Appends the names of the folder's entries in the system's order; none when it cannot be
    // read.
    static void GetFileNames(const std::string& sFolder, std::vector<std::string>& asFileName);
    static void DeleteCsvFile(const std::string& sPath);

    std::shared_ptr<CDatabase> m_pDatabase;
    std::string m_sFolderPath;
    // Keyed by the file name with its ASCII letters lower-cased.
    std::map<std::string, std::shared_ptr<CDatabaseCsvDatabaseName>> m_mapCsvDatabaseName;
    // Empty when the folder cannot be watched; the loader then never reports a change.
    std::optional<CFolderWatch> m_watch;
};
