#pragma once

#include <string>
#include <vector>

// A path as the sqlite3 shell reads a plain file name: a relative path gets "./" in front, so it
// cannot be taken for an option ("-x"), a URI ("file:x") or a command to run ("|x").
std::string ShellFilePath(const std::string& sPath);

// A path as one argument of a dot-command (".read", ".import"): the plain file name in double
// quotes, backslashes and double quotes escaped and control characters (a line break above all)
// written as escapes, which the shell's own parser reads back unchanged whatever the path holds.
std::string DotCommandPath(const std::string& sPath);

// The argument vector that runs the script file against the database in the sqlite3 shell: the
// shell's path, an empty start-up file in place of the user's ~/.sqliterc (which could run any
// command), the database and ".read" with the script.
std::vector<std::string> SqliteShellArguments(const std::string& sShellPath,
                                              const std::string& sDatabasePath,
                                              const std::string& sScriptPath);

// The same as the command line an operator would type, for the log.
std::string SqliteShellCommandLine(const std::string& sShellPath, const std::string& sDatabasePath,
                                   const std::string& sScriptPath);
