/*
 * Tries the import of a CSV file on copies of the databases and tells what it would do. TryImport
 * opens the file, finds its mapping in a copy of the metadata, checks the file, runs the import on
 * a copy of the roll and compares that with the roll as it was. The helpers gather their results
 * in one CImportTry: a refusal in it is a normal answer, while a try that cannot be carried out
 * throws CImportTryError. ImportTryText and ImportTryJson write the result for people and for
 * programs.
 */
#include "operators/ImportTry.h"

#include "database/Database.h"
#include "database/DatabaseRecords.h"
#include "intake/CsvFileCheck.h"
#include "intake/CsvMapping.h"
#include "log/ControlCharacters.h"
#include "log/LogMessage.h"
#include "operators/JsonText.h"
#include "operators/NameFinder.h"
#include "operators/TextTable.h"
#include "platform/RegularFile.h"
#include "platform/TempFile.h"
#include "sqlite/backup.h"
#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <boost/format.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Copies the whole database at sFrom, as one consistent picture, into a new file sTo. The original
// is only read, and locked only while the copy runs.
void CopyDatabase(const std::string& sFrom, const std::string& sTo, int iBusyTimeoutMilliseconds) {
    try {
        sqlite::connection source(sFrom, sqlite::open_mode::read_only);
        // Another connection may hold a lock on the database; the copy waits up to this long for
        // it before it fails.
        source.busy_timeout(iBusyTimeoutMilliseconds);
        sqlite::connection destination(sTo, sqlite::open_mode::read_write_create);
        // The destination is the first argument, the source the second.
        sqlite::backup(destination, source).step();
    } catch (const std::exception& e) {
        // Turned into the try's own error here, where the name of the database is still known.
        throw CImportTryError(sFrom + " cannot be copied for the try: " + e.what());
    }
}

// The first people of the select, which gives the id and the four name columns of roll n.
std::vector<CTriedPerson> FirstPeople(sqlite::connection& conn, const std::string& sSelect) {
    std::vector<CTriedPerson> aPerson;
    // Ordering by id before the limit makes "the first" people a defined choice instead of
    // whichever rows come up first.
    sqlite::query q_select(conn,
                           sSelect + " ORDER BY n.id LIMIT " + std::to_string(kMostTriedPeople));
    for (const sqlite::row pRow : q_select) {
        // FullName reads from column 1 on, so a select must give the id first and the name columns
        // right after it.
        aPerson.push_back({pRow.column<std::string>(0), FullName(pRow, 1)});
    }
    return aPerson;
}

// Who the import added, removed and took a poppy from: the copy as imported against the roll as it
// was before.
void ListPeople(const std::string& sImported, const std::string& sBefore, CImportTry& tried) {
    // The imported copy is opened as main and the earlier roll attached as before, so one select
    // can compare the two. The path is bound as a parameter and needs no quoting.
    sqlite::connection conn(sImported, sqlite::open_mode::read_only);
    sqlite::command attach(conn, "ATTACH DATABASE ? AS before");
    attach.bind_text(1, sBefore);
    attach.execute();
    constexpr const char* kPerson =
        "SELECT n.id, n.last_name, n.first_name, n.second_name, n.third_name FROM ";
    // The test for NULL matters: in SQL, NOT IN over a list that holds a NULL is never true. With
    // the ids 1 and NULL in the roll, 2 NOT IN (1, NULL) gives NULL, and nobody would be listed as
    // removed.
    constexpr const char* kNotNow =
        " NOT IN (SELECT id FROM main.nominalroll WHERE id IS NOT NULL)";
    tried.aAdded = FirstPeople(conn, std::string(kPerson) +
                                         "main.nominalroll n WHERE n.id NOT IN (SELECT id FROM "
                                         "before.nominalroll WHERE id IS NOT NULL)");
    tried.aRemoved =
        FirstPeople(conn, std::string(kPerson) + "before.nominalroll n WHERE n.id" + kNotNow);
    // As the import counts them: a poppy on the wall of someone who left the roll.
    tried.aPoppyDropped =
        FirstPeople(conn, std::string(kPerson) +
                              "before.nominalroll n JOIN before.wall w ON w.nominalroll_id = n.id "
                              "WHERE w.poppy_id IS NOT NULL AND w.poppy_id <> 0 AND n.id" +
                              kNotNow);
}

// The file to try, opened as the intake opens what it imports; a file that is not a regular one
// is refused.
CFileDescriptor OpenTried(CImportTry& tried) {
    // Two failures are kept apart: a file that is not a regular one is an answer and becomes the
    // refusal, while one that cannot be opened ends the try with an error.
    try {
        return OpenRegularFile(tried.sFile);
    } catch (const CNotRegularFile& e) {
        tried.refusal = CImportRefusal{std::string(e.what()) + "; the server imports only regular "
                                                               "files",
                                       {}};
    } catch (const std::system_error& e) {
        throw CImportTryError(tried.sFile + " cannot be read: " + e.code().message());
    }
    // Reached only after a refusal was set, so the caller must test tried.refusal before it uses
    // the descriptor.
    return {};
}

// The file's row of csv_database_name, found by its name as the intake finds it; null, with the
// refusal set, when no row names it or its row is refused.
const CDatabaseCsvDatabaseName* FindMapping(const CCsvMapping& mapping, CImportTry& tried) {
    // Without this stop, a table that could not be read would look like one with no row for the
    // file, and the try would blame the file's name.
    if (mapping.NextRead()) {
        throw CImportTryError("the table csv_database_name of metadata.sl3 cannot be read");
    }
    // Only the last part of the path counts: /tmp/roll.csv is looked up as roll.csv, so the file
    // can be tried from any folder.
    const std::string sName = fs::path(tried.sFile).filename().string();
    const CDatabaseCsvDatabaseName* pRow = mapping.Find(sName);
    if (pRow != nullptr) {
        // Filled in as soon as the row is known, so that a refusal in a later step still names the
        // database and the table in the JSON.
        tried.sDatabase = pRow->database_name;
        tried.sTable = pRow->table_name;
    } else if (const auto sRefusal = mapping.RefusalOf(sName)) {
        tried.refusal = CImportRefusal{"its row of csv_database_name is refused: " + *sRefusal, {}};
    } else {
        tried.refusal = CImportRefusal{
            sName + " matches no mapping; the mapped names are: " + mapping.MappedNames(), {}};
    }
    return pRow;
}

std::string Shown(std::string_view sText) {
    return EscapeControlCharacters(sText);
}

std::string PeopleText(const char* sHeading, const std::vector<CTriedPerson>& aPerson,
                       std::int64_t iAll) {
    if (aPerson.empty()) {
        return {};
    }
    std::string sText = sHeading;
    // aPerson is cut at kMostTriedPeople, while iAll is the import's full count. With 2 people
    // listed and iAll at 5, the heading reads "added (the first 2 of 5):"; when both are equal it
    // is just "added:".
    if (iAll > static_cast<std::int64_t>(aPerson.size())) {
        sText += (boost::format(" (the first %1% of %2%)") % aPerson.size() % iAll).str();
    }
    CTextTable table({"  id", "name"});
    for (const CTriedPerson& person : aPerson) {
        table.Add({"  " + Shown(person.sId), Shown(person.sName)});
    }
    // The text up to the first line feed, the table's own headings, is cut off below. The two
    // spaces before each id indent the rows under the heading that replaces them.
    const std::string sTable = table.Text();
    // The heading of the table is the line above it.
    return sText + ":\n" + sTable.substr(sTable.find('\n') + 1);
}

std::string JsonPeople(const std::vector<CTriedPerson>& aPerson) {
    std::string sJson;
    for (const CTriedPerson& person : aPerson) {
        sJson += (sJson.empty() ? "" : ", ") + std::string("{\"id\": ") + JsonString(person.sId) +
                 ", \"name\": " + JsonString(person.sName) + "}";
    }
    return "[" + sJson + "]";
}

// The member pointer picks which count to give. Without changes the result is null, which keeps
// "not known" apart from a count of 0.
std::string JsonCount(const std::optional<CRollChanges>& changes,
                      std::int64_t CRollChanges::*pCount) {
    return JsonNumber(changes ? std::optional<std::int64_t>((*changes).*pCount) : std::nullopt);
}

// For texts that are empty when there is nothing to tell: they become null, where JsonString alone
// would give a string.
std::string JsonText(const std::string& sText) {
    return sText.empty() ? "null" : JsonString(sText);
}

} // namespace

// Each step that can refuse is followed by a return, so the first refusal is the one reported and
// it never stands beside row counts or changes.
CImportTry TryImport(const CServerPaths& paths, const std::string& sFile,
                     int iBusyTimeoutMilliseconds, std::stop_token stop) {
    CImportTry tried;
    // A relative path is resolved against the current folder, and dots are removed by text alone:
    // ../in/./a.csv tried from /srv/x becomes /srv/in/a.csv.
    tried.sFile = fs::absolute(sFile).lexically_normal().string();
    // What the import logs on the way is not the try's output: its outcome tells it.
    const CLogHold hold;
    // The descriptor stays open to the end of the function. The check and the import are both
    // handed this one, so they can work on the same open file even if its name is given to another
    // file meanwhile.
    const CFileDescriptor file = OpenTried(tried);
    if (tried.refusal) {
        return tried;
    }
    try {
        // A database folder of the try's own: the mapping, and the roll as it was and imported.
        const CPrivateTempFolder folder("korvelwall-try-");
        const std::string sDatabaseFolder = folder.Path() + "/database";
        fs::create_directory(sDatabaseFolder);
        CopyDatabase(paths.sDatabaseFolder + "/" + CDatabase::kMetadataFileName,
                     sDatabaseFolder + "/" + CDatabase::kMetadataFileName,
                     iBusyTimeoutMilliseconds);
        // This CDatabase is set on the temporary folder, so the import below is directed at the
        // copies and not at the server's own folder.
        const auto pDatabase = std::make_shared<CDatabase>(paths.sSqliteCmd, sDatabaseFolder,
                                                           iBusyTimeoutMilliseconds);
        const CCsvMapping mapping(pDatabase, CCsvMapping::Clock::now());
        const CDatabaseCsvDatabaseName* pRow = FindMapping(mapping, tried);
        if (pRow == nullptr) {
            return tried;
        }
        // Asked of the server's folder, since the roll has not been copied yet. The file itself is
        // checked only when its database is not refused.
        tried.refusal = CDatabase::RollDatabaseRefusal(paths.sDatabaseFolder, pRow->database_name);
        if (!tried.refusal) {
            tried.refusal = CCsvFileCheck(*pRow).Whole(file.Get(), tried.sFile);
        }
        if (tried.refusal) {
            return tried;
        }
        const std::string sBefore = folder.Path() + "/before.sl3";
        CopyDatabase(paths.sDatabaseFolder + "/" + pRow->database_name, sBefore,
                     iBusyTimeoutMilliseconds);
        const std::string sImported = pDatabase->GetDatabaseFilePath(pRow->database_name);
        // The database's path may lead into a folder that does not exist yet in the temporary one;
        // one that exists is left as it is.
        fs::create_directories(fs::path(sImported).parent_path());
        // Copied from before.sl3 and not from the server a second time: the server may write to
        // its roll in between, and the comparison would then show changes that the import did not
        // make.
        CopyDatabase(sBefore, sImported, iBusyTimeoutMilliseconds);
        const CImportResult result = pDatabase->ImportCsvFile(
            tried.sFile, pRow->database_name, pRow->table_name, pRow->csv_col_names,
            pRow->destination_col_names, {file.Get(), {}, std::move(stop), {}});
        // Tested before the general failure below, because a stopped import says nothing about the
        // file and must not be reported as a refusal.
        if (result.eResult == EImportResult::Withdrawn) {
            throw CImportTryError("the try of " + tried.sFile +
                                  " was stopped before its import ended; nothing was changed");
        }
        if (!result) {
            // A failed import counts as an answer too: its reason becomes the refusal, with no
            // follow-up.
            tried.refusal = CImportRefusal{result.sReason, {}};
            return tried;
        }
        tried.iRowsBefore = result.iRowsBefore;
        tried.iRows = result.iRows;
        tried.changes = result.changes;
        // Without changes there is nothing to set the lists against, so the three lists of people
        // stay empty.
        if (tried.changes) {
            ListPeople(sImported, sBefore, tried);
        }
    } catch (const sqlite::sqlite_error& e) {
        // CopyDatabase reports its own failures, so what arrives here comes from the other work on
        // the copies, such as the selects of ListPeople.
        throw CImportTryError(std::string("the copy of the roll cannot be read: ") + e.what());
    } catch (const std::system_error& e) {
        // Errors of std::filesystem are system errors as well, so a folder that cannot be created
        // ends here.
        throw CImportTryError(e.what());
    }
    return tried;
}

std::string ImportTryText(const CImportTry& tried) {
    // A refusal is the whole text: one line with the reason and, when there is a follow-up, a
    // second one with what to do.
    if (tried.refusal) {
        std::string sText = "refused: " + Shown(tried.refusal->sReason) + "\n";
        if (!tried.refusal->sFollowUp.empty()) {
            sText += "to do: " + Shown(tried.refusal->sFollowUp) + "\n";
        }
        return sText;
    }
    // A row count that is not known reads as 0 here, while ImportTryJson hands the optional on to
    // JsonNumber.
    std::string sText = (boost::format("would import %1% into %2% of %3%: %4% rows, %5% before\n") %
                         Shown(tried.sFile) % Shown(tried.sTable) % Shown(tried.sDatabase) %
                         tried.iRows.value_or(0) % tried.iRowsBefore.value_or(0))
                            .str();
    if (!tried.changes) {
        return sText;
    }
    const CRollChanges& changes = *tried.changes;
    sText += changes.Describe() + "\n";
    // Each list is passed with the full count from changes, from which PeopleText tells whether it
    // was cut. A list without people adds nothing, not even its heading.
    sText += PeopleText("added", tried.aAdded, changes.iAdded);
    sText += PeopleText("removed", tried.aRemoved, changes.iRemoved);
    sText += PeopleText("poppies dropped", tried.aPoppyDropped, changes.iPoppiesDropped);
    if (changes.IsLoss()) {
        sText += "warning: the import would drop poppies or more than half the names; the server "
                 "keeps the snapshot taken before it as the way back\n";
    }
    return sText;
}

// The same keys are written whatever the outcome, so a reader need not test for them: after a
// refusal "would_import" is false, the counts taken from changes are null and the lists are [].
// "poppies_dropped" is the full count, "poppies" the people listed for it.
std::string ImportTryJson(const CImportTry& tried) {
    const std::optional<CRollChanges>& changes = tried.changes;
    return "{\"file\": " + JsonString(tried.sFile) +
           ", \"database\": " + JsonText(tried.sDatabase) +
           ", \"table\": " + JsonText(tried.sTable) +
           ",\n \"would_import\": " + (tried.refusal ? "false" : "true") +
           ", \"reason\": " + (tried.refusal ? JsonString(tried.refusal->sReason) : "null") +
           ", \"follow_up\": " + (tried.refusal ? JsonText(tried.refusal->sFollowUp) : "null") +
           ",\n \"rows_before\": " + JsonNumber(tried.iRowsBefore) +
           ", \"rows\": " + JsonNumber(tried.iRows) +
           ",\n \"names_before\": " + JsonCount(changes, &CRollChanges::iNamesBefore) +
           ", \"names_after\": " + JsonCount(changes, &CRollChanges::iNamesAfter) +
           ", \"added\": " + JsonCount(changes, &CRollChanges::iAdded) +
           ", \"removed\": " + JsonCount(changes, &CRollChanges::iRemoved) +
           ", \"changed\": " + JsonCount(changes, &CRollChanges::iChanged) +
           ", \"poppies_dropped\": " + JsonCount(changes, &CRollChanges::iPoppiesDropped) +
           ",\n \"first_added\": " + JsonPeople(tried.aAdded) +
           ",\n \"first_removed\": " + JsonPeople(tried.aRemoved) +
           ",\n \"poppies\": " + JsonPeople(tried.aPoppyDropped) + "}\n";
}
