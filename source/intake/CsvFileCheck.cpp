/*
 * Passes a CSV file by returning nothing, or refuses it with a reason and a follow-up for the log.
 * The constructor takes the mapped column names out of the mapping once, and both checks hold the
 * file against them through the caller's descriptor, while the path serves only for messages. The
 * full check starts with the header check, so a file with a wrong header is refused before the
 * search for NUL bytes.
 */
#include "intake/CsvFileCheck.h"

#include "database/CsvHeader.h"
#include "database/DatabaseNames.h"
#include "database/DatabaseRecords.h"
#include "platform/RegularFile.h"

#include <boost/format.hpp>

#include <algorithm>

namespace {

constexpr const char* kHeaderNeeded =
    "a file starts with a header line that names its columns, separated by |";

} // namespace

// A column list that yields no names leaves the vector empty; Header then has no column to look
// for and refuses only an empty file or a first line that is too long.
CCsvFileCheck::CCsvFileCheck(const CDatabaseCsvDatabaseName& mapping)
    : m_asMappedColumn(
          ColumnListNames(mapping.csv_col_names).value_or(std::vector<std::string>{})) {}

std::optional<CImportRefusal> CCsvFileCheck::Header(int iFd, const std::string& sPath) const {
    const CCsvHeader header = ReadCsvHeader(iFd);
    switch (header.eState) {
    case CCsvHeader::EState::Empty:
        return CImportRefusal{sPath + " is empty", kHeaderNeeded};
    case CCsvHeader::EState::TooLong:
        return CImportRefusal{(boost::format("the first line of %1% is longer than %2% bytes, too "
                                             "long for a header") %
                               sPath % CCsvHeader::kLongest)
                                  .str(),
                              kHeaderNeeded};
    case CCsvHeader::EState::Read:
        break;
    }
    // The lowered copy serves the comparison alone; messages show the names as the file and the
    // mapping spell them.
    std::vector<std::string> asLower(header.asColumn.size());
    std::transform(header.asColumn.begin(), header.asColumn.end(), asLower.begin(), LowerAscii);
    for (const auto& sColumn : m_asMappedColumn) {
        // With the header id|Name|NAME, a mapped column name counts 2 and is refused as repeated,
        // and a mapped column rank counts 0 and is refused as lacking. Repeated columns that are
        // not mapped pass. The first mapped column that does not count exactly 1 ends the check.
        const auto iCount = std::count(asLower.begin(), asLower.end(), LowerAscii(sColumn));
        if (iCount == 0) {
            return CImportRefusal{"the header of " + sPath + " lacks the mapped column " + sColumn,
                                  "the file's columns are: " + header.Joined() +
                                      "; correct its header, or csv_col_names in "
                                      "csv_database_name"};
        }
        if (iCount > 1) {
            return CImportRefusal{(boost::format("the header of %1% names the mapped column %2% "
                                                 "%3% times") %
                                   sPath % sColumn % iCount)
                                      .str(),
                                  "the file's columns are: " + header.Joined() +
                                      "; name each column once"};
        }
    }
    return std::nullopt;
}

std::optional<CImportRefusal> CCsvFileCheck::Whole(int iFd, const std::string& sPath) const {
    if (auto refusal = Header(iFd, sPath)) {
        return refusal;
    }
    if (const auto nul = FindNulByte(iFd)) {
        return CImportRefusal{(boost::format("line %1% of %2% holds a NUL byte, at which the shell "
                                             "would cut its field short") %
                               nul->iLine % sPath)
                                  .str(),
                              "export " + sPath +
                                  " again as text, or take the NUL bytes out "
                                  "(tr -d '\\000')"};
    }
    return std::nullopt;
}
