#pragma once

#include "sqlite/sqlite_error.h"

#include <string>
#include <vector>

// Builds and inspects test databases through the server's own SQL access layer, so that a test
// sees the files exactly as the server leaves them.

// Runs one or more statements on the database file, creating the file when missing.
void RunSql(const std::string& sPath, const std::string& sSql);

// The first column of every row of the query, as text; NULL reads as empty text. Join columns
// with || '|' || and show NULLs with quote() where a test must see them.
std::vector<std::string> SelectTexts(const std::string& sPath, const std::string& sSelect);

// The message of the sqlite_error the call throws, or a note that it threw none.
template <class Call> std::string ErrorText(Call call) {
    try {
        call();
    } catch (const sqlite::sqlite_error& e) {
        return e.what();
    }
    return "no sqlite_error";
}

// The change_id of the version row of the table; empty when there is no such row.
std::vector<std::string> ChangeIds(const std::string& sPath, const std::string& sTable);
