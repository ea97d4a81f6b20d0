#pragma once

#include <string>

// Whether the SQLite database at sDatabasePath has a hot journal: its rollback journal
// (sDatabasePath + "-journal") begins with a journal header, and no process holds the
// database's reserved lock, so a write that did not finish left it (a process killed in its
// transaction). SQLite rolls it back the first time a connection that may write reads the
// database; one that may only read fails on it until then. Only looks: reads the journal's first
// bytes and the kernel's list of locks; the database itself is not opened.
bool HasHotJournal(const std::string& sDatabasePath);

// The journal's name beside the database.
std::string JournalPathOf(const std::string& sDatabasePath);
