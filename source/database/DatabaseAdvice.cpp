/*
 * Turns a failed access to a database file into one line of advice, or into nothing when the cause
 * stays unclear. AdviceAfterFailure reads the error message first and the result code second, and
 * hands write and open failures to a helper that asks the file system what is wrong. Those
 * questions are put after the failure, so the advice describes the files as they are by then.
 * Nothing is kept between calls.
 */
#include "database/DatabaseAdvice.h"

#include "database/Database.h"
#include "database/SchemaFile.h"
#include "platform/FileAccess.h"
#include "platform/PlainCause.h"
#include "sqlite/sqlite_error.h"

#include <boost/format.hpp>

#include <sqlite3.h>

#include <filesystem>

namespace {

struct CDatabaseFile {
    std::string sName;
    std::string sFolder;
    // The schema file that creates it.
    std::string sSchema;
};

// The file name alone picks the schema: any name other than kMetadataFileName counts as a roll
// database, whichever folder it is in.
CDatabaseFile DatabaseFileOf(const std::string& sPath) {
    const std::filesystem::path path(sPath);
    const std::string sName = path.filename().string();
    return {sName, path.parent_path().string(),
            SchemaFile(sName == CDatabase::kMetadataFileName ? "metadata.sql" : "roll.sql")};
}

// The name SQLite gives after the prefix in its message ("no such table: main.conflict"), without
// the schema it stands in. The name ends at a blank: the shell goes on with the statement it
// failed on ("no such column: Third\n  insert into ..."), on a line of its own or, once its output
// is one log line, after a blank.
std::optional<std::string> NameAfter(std::string_view sMessage, std::string_view sPrefix) {
    // The prefix may stand anywhere in the message, as the shell puts words of its own before
    // SQLite's.
    const auto iPrefix = sMessage.find(sPrefix);
    if (iPrefix == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view sName = sMessage.substr(iPrefix + sPrefix.size());
    // Without a blank, find_first_of gives npos and substr keeps the whole rest. "main.conflict\n
    // insert" is cut to "main.conflict" here and to "conflict" below.
    sName = sName.substr(0, sName.find_first_of(" \t\r\n"));
    if (sName.starts_with("main.")) {
        sName.remove_prefix(5);
    }
    return std::string(sName);
}

// The folder comes first, since without it the questions about the file have no useful answer. The
// other two cases exclude each other by whether the file exists. Nothing is returned when none
// applies, as for a readable file.
std::optional<std::string> CannotOpenAdvice(const std::string& sPath, const CDatabaseFile& file) {
    if (!IsFolder(file.sFolder)) {
        return (boost::format("the database folder `%1%` does not exist; create it, or correct "
                              "PathDatabase in the settings file") %
                file.sFolder)
            .str();
    }
    if (Exists(sPath) && !CanRead(sPath)) {
        return (boost::format("`%1%` is not readable by user `%2%`; give that user read and "
                              "write permission on it") %
                sPath % EffectiveUserName())
            .str();
    }
    if (!Exists(sPath) && !CanWrite(file.sFolder)) {
        return (boost::format("`%1%` does not exist, and user `%2%` may not create files in "
                              "`%3%`; create it from `%4%`") %
                file.sName % EffectiveUserName() % file.sFolder % file.sSchema)
            .str();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> AdviceAfterFailure(const std::string& sPath,
                                              const sqlite::sqlite_error& e) {
    const CDatabaseFile file = DatabaseFileOf(sPath);
    const std::string_view sMessage = e.what();
    // The text is asked before the code because SQLite reports a missing table or column with the
    // general SQLITE_ERROR, which does not tell them from other faults in a statement.
    if (const auto sTable = NameAfter(sMessage, "no such table: ")) {
        return (boost::format("`%1%` in %2% has no table `%3%`; create it from `%4%`") %
                file.sName % file.sFolder % *sTable % file.sSchema)
            .str();
    }
    if (const auto sColumn = MissingColumnIn(sMessage)) {
        return (boost::format("a table of `%1%` in %2% has no column `%3%`; add it as `%4%` "
                              "defines it") %
                file.sName % file.sFolder % *sColumn % file.sSchema)
            .str();
    }
    // The low byte is the primary result code; extended codes add detail above it.
    // SQLITE_CANTOPEN_ISDIR, for one, is 526, and 526 & 0xff is 14, SQLITE_CANTOPEN.
    switch (e.code() & 0xff) {
    case SQLITE_READONLY:
        return WriteAccessAdvice(sPath);
    case SQLITE_CANTOPEN:
        return CannotOpenAdvice(sPath, file);
    case SQLITE_FULL:
        return "`" + sPath + "`: " +
               PlainCause(std::make_error_code(std::errc::no_space_on_device),
                          ESystemUse::DatabaseFolder)
                   .value_or("the file system is full");
    case SQLITE_NOTADB:
        return (boost::format("`%1%` is not an SQLite database; put the database back, or create "
                              "it from `%2%`") %
                sPath % file.sSchema)
            .str();
    default:
        return std::nullopt;
    }
}

// Takes any text that holds SQLite's words: the import passes the shell's error output,
// AdviceAfterFailure an exception's message.
std::optional<std::string> MissingColumnIn(std::string_view sMessage) {
    return NameAfter(sMessage, "no such column: ");
}

// Goes from the widest cause to the narrowest: the file system, the file, then its folder. For a
// file that does not exist yet, the folder answers the first question in its place.
std::optional<std::string> WriteAccessAdvice(const std::string& sPath) {
    const CDatabaseFile file = DatabaseFileOf(sPath);
    // No permission helps there.
    if (IsOnReadOnlyFileSystem(Exists(sPath) ? sPath : file.sFolder)) {
        return "`" + sPath + "`: " +
               PlainCause(std::make_error_code(std::errc::read_only_file_system),
                          ESystemUse::DatabaseFolder)
                   .value_or("a read-only file system");
    }
    if (Exists(sPath) && !CanWrite(sPath)) {
        return (boost::format("`%1%` is not writable by user `%2%`; give that user write "
                              "permission on it") %
                sPath % EffectiveUserName())
            .str();
    }
    // Reached also when the file itself is writable, as SQLite has to create the journal beside
    // it. A folder that does not exist gets no advice here; CannotOpenAdvice names that case.
    if (IsFolder(file.sFolder) && !CanWrite(file.sFolder)) {
        return (boost::format("the folder `%1%` is not writable by user `%2%`, and SQLite keeps "
                              "the journal of `%3%` there; give that user write permission on it") %
                file.sFolder % EffectiveUserName() % file.sName)
            .str();
    }
    return std::nullopt;
}
