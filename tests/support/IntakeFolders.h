#pragma once

#include "DatabaseFolder.h"
#include "ProcessState.h"
#include "TempFolder.h"

#include <string>
#include <vector>

// What a CSV intake works on: a database folder with the metadata database and roll databases
// made on demand, and in a fresh temporary folder a drop folder and a folder of its own for the
// import scripts (TMPDIR, for the object's life).
class CIntakeFolders {
public:
    CIntakeFolders();

    std::string DatabaseFolder() const { return m_database.Path(); }
    std::string DropFolder() const { return m_folder / "drop"; }
    std::string ScriptFolder() const { return m_folder / "tmp"; }
    // A path inside the temporary folder, outside the drop and script folders.
    std::string operator/(const std::string& sName) const { return m_folder / sName; }
    std::string Drop(const std::string& sName) const { return DropFolder() + "/" + sName; }
    std::string Roll(const std::string& sDatabaseName) const {
        return m_database.RollPath(sDatabaseName);
    }

    // A roll database from the schema, with one more table honours(id, award).
    void MakeRollDatabase(const std::string& sDatabaseName) const;
    // Adds a row to csv_database_name.
    void Map(const std::string& sCsvFileName, const std::string& sDatabaseName,
             const std::string& sTableName, const std::string& sCsvColNames,
             const std::string& sDestinationColNames) const;

    // Delivers a file the safe way: written beside the drop folder, then renamed into it.
    void Deliver(const std::string& sName, const std::string& sContent) const;

    // Writes an executable shell script and returns its path.
    std::string Executable(const std::string& sName, const std::string& sScript) const;
    // An executable script that stands in for the sqlite3 shell: runs sBefore, then the real
    // shell with the arguments it was given, then sAfter (with the shell's exit status in $status).
    // Returns its path.
    std::string ShellWrapper(const std::string& sName, const std::string& sBefore,
                             const std::string& sAfter = "") const;

    // The import scripts and staging databases still in the script folder.
    std::vector<std::string> ImportFilesLeft() const;
    // The names in the drop folder, sorted.
    std::vector<std::string> DropFolderNames() const;

private:
    CDatabaseFolder m_database;
    CTempFolder m_folder;
    const CEnvironmentVariable m_tmpdir;
};

// Writes the file and dates it an hour back, as a file delivered long before a watch starts.
void WriteOldFile(const std::string& sPath, const std::string& sContent);
