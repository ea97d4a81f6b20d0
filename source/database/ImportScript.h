#pragma once

#include <string>

// The script the sqlite3 shell runs for one import: it reads the CSV file into a staging database
// of its own, never into the roll database, and checks that the file's header has the mapped
// columns. It stops at the first failing line, and says on its standard output when the rows are
// staged; a shell that ends without saying so staged nothing.
struct CImportScript {
    std::string sTableName;
    std::string sCsvFile; // as one argument of a dot-command
    std::string sCsvColNames;

    std::string Text() const;
};

// The table of the staging database that holds the rows of a file for the table sTableName.
std::string StagedTableName(const std::string& sTableName);

// True for the line the script prints once the rows are staged.
bool IsStagedLine(const std::string& sLine);
