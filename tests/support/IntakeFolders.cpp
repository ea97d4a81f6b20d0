/*
 * Sets up the folders and databases for a CSV intake and acts on them from outside: it maps file
 * names to tables, delivers files and supplies scripts to run in place of sqlite3. Two listings
 * then show what is left in the script and drop folders.
 */
#include "IntakeFolders.h"

#include "SqlFixture.h"
#include "database/TextReplace.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Makes an SQL text literal: it's becomes 'it''s'.
std::string Quoted(std::string sText) {
    ReplaceAll(sText, "'", "''");
    return "'" + sText + "'";
}

// Returns its own argument, so a temporary passed in lasts only to the end of the calling
// expression.
const fs::path& Made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}

} // namespace

// TMPDIR is set from m_folder, so m_tmpdir must stay declared after it; it is then also destroyed
// before the folder is.
CIntakeFolders::CIntakeFolders() : m_tmpdir("TMPDIR", Made(m_folder.Path() / "tmp").string()) {
    Made(DropFolder());
}

void CIntakeFolders::MakeRollDatabase(const std::string& sDatabaseName) const {
    RunSql(m_database.AddRoll(sDatabaseName), "CREATE TABLE honours (id INTEGER, award TEXT);");
}

void CIntakeFolders::Map(const std::string& sCsvFileName, const std::string& sDatabaseName,
                         const std::string& sTableName, const std::string& sCsvColNames,
                         const std::string& sDestinationColNames) const {
    // The insert names no columns, so the order of the values must match the table's column order.
    RunSql(m_database.MetadataPath(), "insert into csv_database_name values (" +
                                          Quoted(sCsvFileName) + ", " + Quoted(sDatabaseName) +
                                          ", " + Quoted(sTableName) + ", " + Quoted(sCsvColNames) +
                                          ", " + Quoted(sDestinationColNames) + ");");
}

void CIntakeFolders::Deliver(const std::string& sName, const std::string& sContent) const {
    const std::string sOutgoing = *this / ("outgoing-" + sName);
    WriteFile(sOutgoing, sContent);
    // Both paths lie in the same temporary folder, so the rename puts the complete file in place
    // in one step and a watcher cannot see it half written.
    fs::rename(sOutgoing, Drop(sName));
}

std::string CIntakeFolders::Executable(const std::string& sName, const std::string& sScript) const {
    const std::string sPath = *this / sName;
    WriteFile(sPath, "#!/bin/sh\n" + sScript);
    fs::permissions(sPath, fs::perms::owner_exec, fs::perm_options::add);
    return sPath;
}

std::string CIntakeFolders::ShellWrapper(const std::string& sName, const std::string& sBefore,
                                         const std::string& sAfter) const {
    // The status is saved at once because any command in sAfter would overwrite $?. An exit in
    // sBefore ends the script before sqlite3 runs.
    return Executable(sName, sBefore + "\n/usr/bin/sqlite3 \"$@\"\nstatus=$?\n" + sAfter +
                                 "\nexit $status\n");
}

// The names come in directory order, which is unspecified, so compare more than one only after
// sorting.
std::vector<std::string> CIntakeFolders::ImportFilesLeft() const {
    std::vector<std::string> asName;
    for (const auto& entry : fs::directory_iterator(ScriptFolder())) {
        const std::string sName = entry.path().filename().string();
        if (sName.starts_with("korvel_wall_sever_") || sName.starts_with("korvel_wall_staging_")) {
            asName.push_back(sName);
        }
    }
    return asName;
}

std::vector<std::string> CIntakeFolders::DropFolderNames() const {
    std::vector<std::string> asName;
    for (const auto& entry : fs::directory_iterator(DropFolder())) {
        asName.push_back(entry.path().filename().string());
    }
    std::sort(asName.begin(), asName.end());
    return asName;
}

void WriteOldFile(const std::string& sPath, const std::string& sContent) {
    WriteFile(sPath, sContent);
    // Comes after the write, which would itself set the time to now.
    fs::last_write_time(sPath, fs::file_time_type::clock::now() - std::chrono::hours(1));
}
