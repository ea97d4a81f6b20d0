#include "database/ImportScript.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

namespace {

// What the script prints, so that the server knows how far the shell got: a shell that exits 0
// without printing them imported nothing.
constexpr const char* kStaged = "korvel-import-staged";
constexpr const char* kCommitted = "korvel-import-committed";
constexpr const char* kRowsBefore = "korvel-rows-before|";
constexpr const char* kRows = "korvel-rows|";
// The rows of a nominal roll whose id is not a unique integer: "prefix|count|row|quoted id".
constexpr const char* kWrongIds = "korvel-wrong-ids|";

// %2% is the CSV file as a dot-command argument, %6% the check of a nominal roll's ids or nothing.
// changes() counts the rows the statement before it took away or put in. The file's rows are staged
// in the shell's temporary schema: written to the roll database they would cost a second copy of
// the roll there, in every commit and every snapshot. A staging table that imports before this one
// left in the roll database goes.
constexpr const char* kScript = ".bail on\n"
                                ".timeout %5%\n"
                                "BEGIN IMMEDIATE;\n"
                                "drop table if exists main.csv%1%;\n"
                                ".mode csv\n"
                                ".separator |\n"
                                ".import --schema temp %2% csv%1%\n"
                                ".mode list\n"
                                "delete from %1%;\n"
                                "SELECT '%7%' || changes();\n"
                                "insert into %1% (%3%) \n"
                                "\tSELECT %4% FROM temp.csv%1%;\n"
                                "SELECT '%8%' || changes();\n"
                                "%6%"
                                ".print %9%\n"
                                ".read /dev/stdin\n";

// The wall keys its rows by the nominal roll's id: a roll whose ids are not unique integers would
// lose people from the wall or stop every rebuild. Counts the rows that are wrong, prints the
// count with the first of them, and fails when there is one.
constexpr const char* kNominalRollIdCheck =
    "CREATE TEMP TABLE korvel_wrong_ids AS SELECT (SELECT count(*) FROM %1%) - "
    "(SELECT count(DISTINCT id) FROM %1% WHERE typeof(id) = 'integer') AS wrong;\n"
    "SELECT '%2%' || wrong || '|' || (SELECT row || '|' || "
    "replace(replace(substr(quote(id), 1, 100), char(13), '\\r'), char(10), '\\n') "
    "FROM (SELECT row_number() OVER (ORDER BY rowid) AS row, id, typeof(id) AS type, "
    "row_number() OVER (PARTITION BY id ORDER BY rowid) AS seen FROM %1%) "
    "WHERE type <> 'integer' OR seen > 1 ORDER BY row LIMIT 1) "
    "FROM korvel_wrong_ids WHERE wrong > 0;\n"
    "CREATE TEMP TABLE korvel_id_guard (wrong INTEGER "
    "CONSTRAINT \"every id a unique integer\" CHECK (wrong = 0));\n"
    "INSERT INTO korvel_id_guard SELECT wrong FROM korvel_wrong_ids;\n";

std::optional<long long> Count(const std::string& sLine, const char* sPrefix) {
    try {
        return std::stoll(sLine.substr(std::string(sPrefix).size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "3|17|'x'" as the line that tells an operator what is wrong.
std::string WrongIdsLine(const std::string& sTableName, const std::string& sReport) {
    const auto iCount = sReport.find('|');
    const auto iRow = sReport.find('|', iCount + 1);
    if (iCount == std::string::npos || iRow == std::string::npos) {
        return sTableName + ": some rows have an id that is not a unique integer";
    }
    return (boost::format("%1% rows of %2% have an id that is not a unique integer; the first is "
                          "row %3% of the file, id %4%") %
            sReport.substr(0, iCount) % sTableName % sReport.substr(iCount + 1, iRow - iCount - 1) %
            sReport.substr(iRow + 1))
        .str();
}

} // namespace

std::string CImportScript::Text() const {
    const std::string sIdCheck =
        boost::iequals(sTableName, "nominalroll")
            ? (boost::format(kNominalRollIdCheck) % sTableName % kWrongIds).str()
            : std::string();
    return (boost::format(kScript) % sTableName % sCsvFile % sDestinationColNames % sCsvColNames %
            iBusyTimeoutMilliseconds % sIdCheck % kRowsBefore % kRows % kStaged)
        .str();
}

std::string CommitAnswer() {
    return (boost::format("COMMIT;\n.print %1%\n") % kCommitted).str();
}

void CImportReport::Take(const std::string& sLine) {
    if (sLine == kStaged) {
        m_bStaged = true;
    } else if (sLine == kCommitted) {
        m_bCommitted = true;
    } else if (sLine.starts_with(kRowsBefore)) {
        m_iRowsBefore = Count(sLine, kRowsBefore);
    } else if (sLine.starts_with(kRows)) {
        m_iRows = Count(sLine, kRows);
    } else if (sLine.starts_with(kWrongIds)) {
        m_sWrongIds = WrongIdsLine(m_sTableName, sLine.substr(std::string(kWrongIds).size()));
    }
}
