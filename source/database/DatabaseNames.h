#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A plain SQL identifier: a letter or underscore, then letters, digits and underscores; bytes of
// UTF-8 sequences count as letters, as SQLite's tokenizer takes them.
bool IsPlainIdentifier(std::string_view sText);

// sName as a double-quoted SQL identifier ("" for each quote in it), so that no name can be read
// as a keyword or as anything but the one name.
std::string QuotedName(std::string_view sName);

// The names of a column list of the mapping ("ID, \"Last Name\""): plain or double-quoted
// identifiers split at the commas outside double quotes, blanks around them taken off, quotes
// taken off a quoted name ("" inside it is one quote). Nothing when the text is not such a list.
std::optional<std::vector<std::string>> ColumnListNames(std::string_view sList);

// Whether a file name from the metadata database stays inside the database folder: neither
// absolute nor with a ".." part, and not empty.
bool IsInsideDatabaseFolder(const std::string& sDatabaseName);

// Why the file at sPath, inside sFolder by its name, cannot be taken for a file of the folder once
// symbolic links are followed: it leads out of the folder, or is a link that leads nowhere (SQLite
// would create what it names). Nothing when it stays inside, does not exist, or the folder itself
// cannot be resolved (which its own check reports).
std::optional<std::string> LeadsOutOfFolder(const std::string& sFolder, const std::string& sPath);

// Why a look at the database file at sPath, inside sFolder by its name, finds nothing to read: it
// does not exist, or leads out of the folder (see LeadsOutOfFolder). Nothing when it may be read.
std::optional<std::string> UnreadableDatabaseFile(const std::string& sFolder,
                                                  const std::string& sPath);

// The ASCII letters lower-cased; other bytes stay as they are.
std::string LowerAscii(std::string sText);
