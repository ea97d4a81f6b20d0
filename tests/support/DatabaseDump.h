#pragma once

#include <map>
#include <string>
#include <vector>

// The rows of a table, each as its columns' SQL literals (quote()) joined by "|", sorted, so
// that values of different types never read alike.
std::vector<std::string> DumpTable(const std::string& sPath, const std::string& sTable);

// Every table of the database by name, and its schema under "sqlite_schema": what a reader of the
// file can see, for comparing two databases or one before and after.
using CDatabaseDump = std::map<std::string, std::vector<std::string>>;
CDatabaseDump DumpDatabase(const std::string& sPath);
