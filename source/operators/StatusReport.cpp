/*
 * Renders one CServerStatus as text, either as a JSON object for a program or as aligned tables
 * for a person. Both public functions take the status in the same order: settings paths, server,
 * conflicts, waiting files, problems. The JSON is joined by hand, with its outer brackets and
 * commas in the literals here and the values from the JsonText.h helpers. The tables pass names,
 * paths and messages through Shown and leave the column widths to CTextTable. Neither function
 * keeps state or changes the status, so they can be called in any order.
 */
#include "operators/StatusReport.h"

#include "database/DateTimeText.h"
#include "log/ControlCharacters.h"
#include "operators/JsonText.h"
#include "operators/ServerStatus.h"
#include "operators/TextTable.h"

#include <boost/format.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// With no day the result is the bare word null, without quotes, so it can stand directly after a
// key. The start index is written as a number, the date and both times as strings.
std::string JsonToday(const std::optional<CDayOfShow>& today) {
    if (!today) {
        return "null";
    }
    return "{\"date\": " + JsonString(DateToString(today->dDate)) +
           ", \"start_display_index\": " + std::to_string(today->iStartDisplayIndex) +
           ", \"time_begin\": " + JsonString(today->sTimeBegin) +
           ", \"time_end\": " + JsonString(today->sTimeEnd) + "}";
}

// Escaping happens before the text reaches a table cell, so the column widths are measured on what
// is really printed.
std::string Shown(std::string_view sText) {
    return EscapeControlCharacters(sText);
}

// A missing number becomes a dash, which keeps it apart from a real 0, printed as "0".
std::string Shown(const std::optional<std::int64_t>& iValue) {
    return iValue ? std::to_string(*iValue) : "-";
}

// The text starts as the bracket alone, so a length of 1 means that no entry is written yet and no
// comma is due. An empty list gives "[]".
std::string JsonOpeningNames(const std::vector<CWallName>& aName) {
    std::string sJson = "[";
    for (const CWallName& name : aName) {
        // The explicit std::string is needed: without it both sides of the plus would be character
        // pointers, which cannot be added.
        sJson += (sJson.size() == 1 ? "" : ", ") + std::string("{\"display_index\": ") +
                 std::to_string(name.iDisplayIndex) + ", \"name\": " + JsonString(name.sName) + "}";
    }
    return sJson + "]";
}

// "from #71, 09:00:00 to 17:00:00", or why the wall shows nothing.
std::string DayText(const CConflictStatus& conflict) {
    // A day that is set wins, and sNoDisplay is read only without one. An empty reason falls back
    // to "not shown", so the cell is not left blank.
    if (!conflict.today) {
        return conflict.sNoDisplay.empty() ? "not shown" : conflict.sNoDisplay;
    }
    return (boost::format("from #%1%, %2% to %3%") % conflict.today->iStartDisplayIndex %
            conflict.today->sTimeBegin % conflict.today->sTimeEnd)
        .str();
}

// Each wall's day and the names it opens with.
std::string DaysText(const CServerStatus& status, const std::string& sDay) {
    // sDay brings its own "today " or "on ", so it fits straight into the sentence.
    std::string sText = "What the walls show " + sDay + ":\n";
    for (const CConflictStatus& conflict : status.aConflict) {
        sText += "  " + Shown(conflict.sName) + ": " + DayText(conflict) + "\n";
        // The longest index must be known before the first name is written. It is measured afresh
        // for each conflict, so long numbers on one wall do not widen the list of another.
        std::size_t iWidth = 0;
        for (const CWallName& name : conflict.aOpeningNames) {
            iWidth = std::max(iWidth, std::to_string(name.iDisplayIndex).size());
        }
        for (const CWallName& name : conflict.aOpeningNames) {
            const std::string sPlace = std::to_string(name.iDisplayIndex);
            // With indexes 71 and 105 the width is 3: "71" is followed by 3 - 2 + 2 = 3 spaces and
            // "105" by 2, so the names line up. The unsigned subtraction cannot wrap, because
            // iWidth is the maximum over these same numbers.
            sText += "    #" + sPlace + std::string(iWidth - sPlace.size() + 2, ' ') +
                     Shown(name.sName) + "\n";
        }
    }
    return sText;
}

} // namespace

// The conflicts, waiting and problems arrays are closed by the literal that opens the next section
// or ends the text, so moving or dropping a section means adjusting its neighbour too. Line breaks
// and indents in the literals lie between JSON tokens and have no meaning to a parser.
std::string StatusJson(const CServerStatus& status) {
    std::string sJson = "{\"settings\": {\"file\": " + JsonString(status.paths.sSettingsFile) +
                        ", \"database\": " + JsonString(status.paths.sDatabaseFolder) +
                        ", \"drop_folder\": " + JsonString(status.paths.sDropFolder) +
                        ", \"sqlite\": " + JsonString(status.paths.sSqliteCmd) +
                        ", \"metrics\": " + JsonString(status.paths.sMetricsFile) + "},\n";
    sJson += " \"server\": ";
    // The "server" key is written in both cases, so a reader can test its value for null instead
    // of looking for a missing key.
    if (const auto& server = status.server) {
        sJson += "{\"pid\": " + std::to_string(server->iProcess) +
                 ", \"version\": " + JsonString(server->sVersion) +
                 ", \"since\": " + JsonTime(server->started) +
                 ", \"settings_file\": " + JsonString(server->sSettingsFile) +
                 ", \"last_pass\": " + JsonTime(server->lastPass) +
                 ",\n            \"last_import\": " + LastImportJson(server->lastImport) +
                 ",\n            \"imports\": " + ImportCountsJson(server->aiImports) + "},\n";
    } else {
        sJson += "null,\n";
    }
    sJson += " \"conflicts\": [";
    for (std::size_t i = 0; i < status.aConflict.size(); ++i) {
        const CConflictStatus& conflict = status.aConflict[i];
        // The separator goes before each entry except the first, since JSON allows no trailing
        // comma. Further down, an empty sNoDisplay is written as null and not as an empty string.
        sJson += (i == 0 ? "" : ",\n               ") + std::string("{\"name\": ") +
                 JsonString(conflict.sName) +
                 ", \"database\": " + JsonString(conflict.sDatabaseFile) +
                 ", \"names\": " + JsonNumber(conflict.iNames) +
                 ", \"wall\": " + JsonNumber(conflict.iWall) +
                 ", \"poppies\": " + JsonNumber(conflict.iPoppies) +
                 ", \"today\": " + JsonToday(conflict.today) + ", \"no_display\": " +
                 (conflict.sNoDisplay.empty() ? "null" : JsonString(conflict.sNoDisplay)) +
                 ", \"opening_names\": " + JsonOpeningNames(conflict.aOpeningNames) +
                 ", \"change_ids\": {\"wall\": " + JsonNumber(conflict.iWallChangeId) +
                 ", \"schedule\": " + JsonNumber(conflict.iScheduleChangeId) + "}}";
    }
    sJson += "],\n \"drop_folder\": {\"waiting\": [";
    for (std::size_t i = 0; i < status.aWaiting.size(); ++i) {
        const CWaitingFile& waiting = status.aWaiting[i];
        sJson += (i == 0 ? "" : ",\n                              ") + std::string("{\"file\": ") +
                 JsonString(waiting.sFile) +
                 ", \"state\": " + JsonString(StateName(waiting.eState)) +
                 ", \"reason\": " + JsonString(waiting.sReason) + "}";
    }
    // Closes the waiting array and the drop_folder object around it.
    sJson += "]},\n \"problems\": [";
    for (std::size_t i = 0; i < status.aProblem.size(); ++i) {
        sJson += (i == 0 ? "" : ",\n              ") + ProblemJson(status.aProblem[i]);
    }
    return sJson + "]}\n";
}

// The rows of a section are all added before its Text() is called, because the widths depend on
// every row. Each table ends with a line feed, so one more "\n" makes the empty line between
// sections.
std::string StatusTable(const CServerStatus& status, const boost::gregorian::date& dToday) {
    // The status carries its own day. If that differs from the caller's, the wording changes from
    // "today " to "on ", so another day's walls are not taken for the current ones.
    const std::string sDay =
        (status.dToday == dToday ? "today " : "on ") + DateToString(status.dToday);
    CTextTable settings({"Settings file", Shown(status.paths.sSettingsFile)});
    settings.Add({"Database folder", Shown(status.paths.sDatabaseFolder)});
    settings.Add({"Drop folder", Shown(status.paths.sDropFolder)});
    settings.Add({"sqlite3 shell", Shown(status.paths.sSqliteCmd)});
    settings.Add({"Metrics file",
                  status.paths.sMetricsFile.empty() ? "none" : Shown(status.paths.sMetricsFile)});
    // A serving process gives two rows, Server and Last import; without one there is a single
    // Server row that says so.
    if (const auto& server = status.server) {
        settings.Add({"Server", "served by process " + std::to_string(server->iProcess) +
                                    " since " + LocalText(server->started) + ", last pass " +
                                    (server->lastPass ? LocalText(*server->lastPass) : "none")});
        const auto& last = server->lastImport;
        // When the row count is absent the "rows, " part is left out, and the time follows the
        // database directly.
        settings.Add({"Last import",
                      last ? Shown(last->sFile) + " into " + Shown(last->sDatabase) + ", " +
                                 (last->iRows ? std::to_string(*last->iRows) + " rows, " : "") +
                                 LocalText(last->time)
                           : "none since the server started"});
    } else {
        settings.Add({"Server", "none serves the database folder now; the problems below are "
                                "found as things are now"});
    }

    // The eight headings must stay in step with the eight cells added for each conflict below, in
    // number and order.
    CTextTable conflicts(
        {"Conflict", "Database", "Names", "Wall", "Poppies",
         (status.dToday == dToday ? "Today " : "On ") + DateToString(status.dToday), "Wall changes",
         "Schedule changes"});
    for (const CConflictStatus& conflict : status.aConflict) {
        conflicts.Add({Shown(conflict.sName), Shown(conflict.sDatabaseFile), Shown(conflict.iNames),
                       Shown(conflict.iWall), Shown(conflict.iPoppies), DayText(conflict),
                       Shown(conflict.iWallChangeId), Shown(conflict.iScheduleChangeId)});
    }

    CTextTable waiting({"File", "State", "Reason"});
    for (const CWaitingFile& file : status.aWaiting) {
        waiting.Add({Shown(file.sFile), StateName(file.eState), Shown(file.sReason)});
    }
    std::string sText = settings.Text() + "\n";
    // Without conflicts one sentence replaces both the table, which would be a bare heading, and
    // the list of wall names.
    sText += status.aConflict.empty() ? "No conflicts.\n"
                                      : conflicts.Text() + "\n" + DaysText(status, sDay);
    sText += "\n";
    sText += status.aWaiting.empty() ? "No files wait in the drop folder.\n"
                                     : "Waiting in the drop folder:\n" + waiting.Text();
    CTextTable problems({"Problem", "Path", "Since", "Tries", "Message"});
    for (const CProblem& problem : status.aProblem) {
        // A problem without a start time gets the same dash that Shown gives for a missing number.
        problems.Add({ProblemKindName(problem.eKind), Shown(problem.sPath),
                      problem.since ? LocalText(*problem.since) : "-", Shown(problem.iTries),
                      Shown(problem.sMessage)});
    }
    sText += "\n";
    sText += status.aProblem.empty() ? "No problems.\n" : "Problems:\n" + problems.Text();
    return sText;
}
