/*
 * Turns the rows of the metadata table into a lookup from lower-cased file name to row, and keeps
 * it current. Read fills two maps under the same keys: one holds the row, or null when Refusal
 * objects to it, the other the reason. Refresh, meant to be called often, compares the identity of
 * the metadata file and reads again only on a difference or a due retry. Without a database object
 * both maps stay empty.
 */
#include "intake/CsvMapping.h"

#include "database/Database.h"
#include "database/DatabaseNames.h"
#include "intake/RetryDelay.h"
#include "log/LogMessage.h"

#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// A line break would start a dot-command of the shell, a semicolon another statement.
bool HoldsStatementBreak(std::string_view sText) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there and pass
    // for a control character below 0x20.
    return std::any_of(sText.begin(), sText.end(), [](char c) {
        const auto iByte = static_cast<unsigned char>(c);
        return c == ';' || iByte < 0x20 || iByte == 0x7f;
    });
}

// A null stands for a refused row, so two refused rows count as the same whatever their reasons,
// while a row that becomes refused or usable counts as a change.
bool IsSameRouting(const CDatabaseCsvDatabaseName* pA, const CDatabaseCsvDatabaseName* pB) {
    auto fields = [](const CDatabaseCsvDatabaseName& r) {
        return std::tie(r.csv_file_name, r.database_name, r.table_name, r.csv_col_names,
                        r.destination_col_names);
    };
    return pA == nullptr || pB == nullptr ? pA == pB : fields(*pA) == fields(*pB);
}

} // namespace

CCsvMapping::CCsvMapping(std::shared_ptr<CDatabase> pDatabase, Clock::time_point now)
    : m_pDatabase(std::move(pDatabase)) {
    Read(now);
}

// Null covers both an unknown name and a refused row; RefusalOf tells the two apart.
const CDatabaseCsvDatabaseName* CCsvMapping::Find(const std::string& sFileName) const {
    const auto it = m_mapCsvDatabaseName.find(LowerAscii(sFileName));
    return it == m_mapCsvDatabaseName.end() ? nullptr : it->second.get();
}

std::optional<std::string> CCsvMapping::RefusalOf(const std::string& sFileName) const {
    const auto it = m_mapRefusal.find(LowerAscii(sFileName));
    return it == m_mapRefusal.end() ? std::nullopt : std::optional(it->second);
}

std::string CCsvMapping::MappedNames() const {
    std::string sNames;
    for (const auto& [sName, pCsvDatabaseName] : m_mapCsvDatabaseName) {
        if (pCsvDatabaseName) {
            sNames += (sNames.empty() ? "" : ", ") + sName;
        }
    }
    return sNames.empty() ? "none" : sNames;
}

bool CCsvMapping::Refresh(Clock::time_point now) {
    if (!m_pDatabase) {
        return false;
    }
    // After a failed read the metadata file may stay exactly as it was, so its identity alone
    // would never bring another try.
    const bool bRetryDue = m_nextRead && *m_nextRead <= now;
    if (!bRetryDue && CurrentMetadataIdentity() == m_readIdentity) {
        return false;
    }
    // Read only adds or overwrites entries, so the map must start empty for deleted rows to
    // vanish. The old rows are held here just for the comparison; a pointer from Find must not be
    // kept across this call.
    const auto old = std::exchange(m_mapCsvDatabaseName, {});
    Read(now);
    // Both maps are sorted by key, so comparing them pair by pair is enough, and differing sizes
    // count as unequal.
    return !std::equal(old.begin(), old.end(), m_mapCsvDatabaseName.begin(),
                       m_mapCsvDatabaseName.end(), [](const auto& a, const auto& b) {
                           return a.first == b.first &&
                                  IsSameRouting(a.second.get(), b.second.get());
                       });
}

void CCsvMapping::Read(Clock::time_point now) {
    if (!m_pDatabase) {
        return;
    }
    // Taken before the read: a change while it runs is seen by the next look.
    m_readIdentity = CurrentMetadataIdentity();
    m_mapRefusal.clear();
    std::vector<std::shared_ptr<CDatabaseCsvDatabaseName>> apCsvDatabaseName;
    if (m_pDatabase->GetCsvDatabaseNames(apCsvDatabaseName) == EAccess::Done) {
        m_nextRead.reset();
        m_iFailedReads = 0;
    } else {
        // The count goes up first: the first failure waits 2 seconds, the second 4, the sixth and
        // later ones 60.
        m_nextRead = now + RetryDelay(++m_iFailedReads);
    }
    for (const auto& pCsvDatabaseName : apCsvDatabaseName) {
        const std::string sKey = LowerAscii(pCsvDatabaseName->csv_file_name);
        auto& pEntry = m_mapCsvDatabaseName[sKey];
        pEntry = pCsvDatabaseName;
        // Drops the refusal of an earlier row for the same name, so that a usable later row fully
        // replaces it.
        m_mapRefusal.erase(sKey);
        if (const auto sRefusal = Refusal(*pCsvDatabaseName)) {
            // A later row that is refused is not made up for by an earlier one for the same name.
            pEntry.reset();
            m_mapRefusal[sKey] = *sRefusal;
            LogMessage(ELogLevel::Error,
                       "CsvLoader refused the mapping of file:" + pCsvDatabaseName->csv_file_name +
                           " (" + *sRefusal + "); the file stays in the drop folder");
        }
    }
}

// Returns the first objection only, so a row with several faults shows the next one after the
// first is mended.
std::optional<std::string> CCsvMapping::Refusal(const CDatabaseCsvDatabaseName& csvDatabaseName) {
    // The file name is never pasted: the import quotes the name it finds in the folder.
    const std::pair<const char*, const std::string*> aField[] = {
        {"database_name", &csvDatabaseName.database_name},
        {"table_name", &csvDatabaseName.table_name},
        {"csv_col_names", &csvDatabaseName.csv_col_names},
        {"destination_col_names", &csvDatabaseName.destination_col_names},
    };
    for (const auto& [sField, psValue] : aField) {
        if (HoldsStatementBreak(*psValue)) {
            return std::string(sField) + " holds a line break, a semicolon or a control character";
        }
    }
    if (!IsInsideDatabaseFolder(csvDatabaseName.database_name)) {
        return "database_name must name a file inside the database folder";
    }
    if (!IsPlainIdentifier(csvDatabaseName.table_name)) {
        return "table_name must be a plain SQL name";
    }
    const auto asSource = ColumnListNames(csvDatabaseName.csv_col_names);
    if (!asSource) {
        return "csv_col_names must be column names separated by commas";
    }
    const auto asDestination = ColumnListNames(csvDatabaseName.destination_col_names);
    if (!asDestination) {
        return "destination_col_names must be column names separated by commas";
    }
    // Otherwise the shell would find out, once it holds the roll database's write lock.
    if (asSource->size() != asDestination->size()) {
        // Three source columns against two destination columns, for example, give "(3 and 2)".
        return (boost::format("csv_col_names and destination_col_names must name as many "
                              "columns (%1% and %2%)") %
                asSource->size() % asDestination->size())
            .str();
    }
    return std::nullopt;
}

// Dereferences the database object unchecked, so callers test it for null first, as Read and
// Refresh do.
CDatabaseIdentity CCsvMapping::CurrentMetadataIdentity() const {
    return DatabaseIdentityOf(m_pDatabase->GetDatabaseFilePath(CDatabase::kMetadataFileName));
}
