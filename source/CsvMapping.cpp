/*
 * Routes CSV file names to the database, table and columns they are imported into, as the metadata
 * database lists them. Construction reads the rows once; Refresh reads them again when the
 * metadata file's identity differs or the delay after a failed read has run out. Each row must
 * pass Refusal before Find can return it, because its table and column texts are pasted into the
 * import's script. A refused row leaves a null entry under its name, which Find answers just like
 * an unknown name.
 */
#include "CsvMapping.h"

#include "Database.h"
#include "LogMessage.h"
#include "RetryDelay.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

bool IsIdentifierByte(char c, bool bFirst) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the comparison without
    // this cast.
    const auto iByte = static_cast<unsigned char>(c);
    // Bytes of UTF-8 sequences count as letters, as SQLite's own tokenizer takes them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || iByte >= 0x80 ||
           (!bFirst && c >= '0' && c <= '9');
}

bool IsPlainIdentifier(std::string_view sText) {
    // The first byte has the stricter rule: "2nd" is refused here, "_2nd" passes.
    if (sText.empty() || !IsIdentifierByte(sText.front(), true)) {
        return false;
    }
    return std::all_of(sText.begin() + 1, sText.end(),
                       [](char c) { return IsIdentifierByte(c, false); });
}

// "name" with doubled quotes inside for a quote of the name's own.
bool IsQuotedIdentifier(std::string_view sText) {
    // Two quotes with a byte between them are the least; this also refuses a lone quote, which is
    // its own front and back.
    if (sText.size() < 3 || sText.front() != '"' || sText.back() != '"') {
        return false;
    }
    const std::string_view sInside = sText.substr(1, sText.size() - 2);
    for (std::size_t i = 0; i < sInside.size(); ++i) {
        // The ++i steps onto the second quote of a pair, so the pair counts once. In "a""b" the
        // inner pair passes; in "a"b" the single quote is followed by b and refuses the name.
        if (sInside[i] == '"' && (i + 1 == sInside.size() || sInside[++i] != '"')) {
            return false;
        }
    }
    return true;
}

std::string_view Trimmed(std::string_view sText) {
    const auto iFirst = sText.find_first_not_of(' ');
    if (iFirst == std::string_view::npos) {
        return {};
    }
    return sText.substr(iFirst, sText.find_last_not_of(' ') - iFirst + 1);
}

// The name a quoted identifier stands for: the quotes taken off, "" inside it one quote.
std::string Unquoted(std::string_view sQuoted) {
    std::string sName;
    // Traced on "a""b": a is added, then one quote, ++i skips its twin, and b follows, which gives
    // a"b. The text must have passed IsQuotedIdentifier, or the skip could swallow another byte.
    for (std::size_t i = 1; i + 1 < sQuoted.size(); ++i) {
        sName += sQuoted[i];
        if (sQuoted[i] == '"') {
            ++i;
        }
    }
    return sName;
}

// A line break would start a dot-command of the shell, a semicolon another statement.
bool HoldsStatementBreak(std::string_view sText) {
    return std::any_of(sText.begin(), sText.end(), [](char c) {
        // Compared as a signed char, the bytes of UTF-8 letters would be below 0x20 and taken for
        // control characters.
        const auto iByte = static_cast<unsigned char>(c);
        return c == ';' || iByte < 0x20 || iByte == 0x7f;
    });
}

bool IsSameRouting(const CDatabaseCsvDatabaseName* pA, const CDatabaseCsvDatabaseName* pB) {
    auto fields = [](const CDatabaseCsvDatabaseName& r) {
        return std::tie(r.csv_file_name, r.database_name, r.table_name, r.csv_col_names,
                        r.destination_col_names);
    };
    // With a null on either side only two nulls are equal, so a row that turns from refused to
    // accepted counts as a change.
    return pA == nullptr || pB == nullptr ? pA == pB : fields(*pA) == fields(*pB);
}

} // namespace

CCsvMapping::CCsvMapping(std::shared_ptr<CDatabase> pDatabase, Clock::time_point now)
    : m_pDatabase(std::move(pDatabase)) {
    Read(now);
}

// The result belongs to the mapping and may dangle after the next Refresh, so callers must not
// keep it.
const CDatabaseCsvDatabaseName* CCsvMapping::Find(const std::string& sFileName) const {
    const auto it = m_mapCsvDatabaseName.find(LowerAscii(sFileName));
    return it == m_mapCsvDatabaseName.end() ? nullptr : it->second.get();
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
    const bool bRetryDue = m_nextRead && *m_nextRead <= now;
    // A changed metadata file is read at once, even while the delay after a failed read is still
    // running.
    if (!bRetryDue && CurrentMetadataIdentity() == m_readIdentity) {
        return false;
    }
    // Read only adds entries, so the map is emptied first; otherwise rows deleted from the table
    // would live on.
    const auto old = std::exchange(m_mapCsvDatabaseName, {});
    Read(now);
    // Reports whether the routing differs, not whether a read took place: a metadata change
    // elsewhere gives false.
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
    std::vector<std::shared_ptr<CDatabaseCsvDatabaseName>> apCsvDatabaseName;
    if (m_pDatabase->GetCsvDatabaseNames(apCsvDatabaseName) == EAccess::Done) {
        m_nextRead.reset();
        m_iFailedReads = 0;
    } else {
        // The count of failures in a row sets the delay; a successful read puts it back to zero.
        // Rows that were handed over are entered below in either case.
        m_nextRead = now + RetryDelay(++m_iFailedReads);
    }
    for (const auto& pCsvDatabaseName : apCsvDatabaseName) {
        // Names that differ only in ASCII case share one entry, and the later row wins: "Roll.csv"
        // after "roll.csv" replaces it.
        auto& pEntry = m_mapCsvDatabaseName[LowerAscii(pCsvDatabaseName->csv_file_name)];
        pEntry = pCsvDatabaseName;
        if (const auto sRefusal = Refusal(*pCsvDatabaseName)) {
            // A later row that is refused is not made up for by an earlier one for the same name.
            pEntry.reset();
            LogMessage(ELogLevel::Error,
                       "CsvLoader refused the mapping of file:" + pCsvDatabaseName->csv_file_name +
                           " (" + *sRefusal + "); the file stays in the drop folder");
        }
    }
}

std::optional<std::string> CCsvMapping::Refusal(const CDatabaseCsvDatabaseName& csvDatabaseName) {
    // The file name is never pasted: the import quotes the name it finds in the folder.
    const std::pair<const char*, const std::string*> aField[] = {
        {"database_name", &csvDatabaseName.database_name},
        {"table_name", &csvDatabaseName.table_name},
        {"csv_col_names", &csvDatabaseName.csv_col_names},
        {"destination_col_names", &csvDatabaseName.destination_col_names},
    };
    // This must cover the column lists too, since a quoted name such as "a;b" passes the list
    // check further down.
    for (const auto& [sField, psValue] : aField) {
        if (HoldsStatementBreak(*psValue)) {
            return std::string(sField) + " holds a line break, a semicolon or a control character";
        }
    }
    if (!IsInsideDatabaseFolder(csvDatabaseName.database_name)) {
        return "database_name must name a file inside the database folder";
    }
    // Quoted names are refused here, unlike in the column lists: the import puts csv in front of
    // the name for its staging table, and csv"roll" would not be one name.
    if (!IsPlainIdentifier(csvDatabaseName.table_name)) {
        return "table_name must be a plain SQL name";
    }
    if (!ColumnListNames(csvDatabaseName.csv_col_names)) {
        return "csv_col_names must be column names separated by commas";
    }
    if (!ColumnListNames(csvDatabaseName.destination_col_names)) {
        return "destination_col_names must be column names separated by commas";
    }
    return std::nullopt;
}

CDatabaseIdentity CCsvMapping::CurrentMetadataIdentity() const {
    return DatabaseIdentityOf(m_pDatabase->GetDatabaseFilePath(CDatabase::kMetadataFileName));
}

std::optional<std::vector<std::string>> ColumnListNames(std::string_view sList) {
    std::vector<std::string> asName;
    std::size_t iStart = 0;
    bool bInQuotes = false;
    // One step past the end closes the last item. In id, "a,b" the comma at 2 ends id, the one at
    // 6 lies inside quotes, and i = 9 ends the second item, giving id and a,b. An empty list or a
    // trailing comma leaves an empty item, which refuses the whole list.
    for (std::size_t i = 0; i <= sList.size(); ++i) {
        if (i < sList.size() && sList[i] == '"') {
            bInQuotes = !bInQuotes;
        }
        if (i == sList.size() || (sList[i] == ',' && !bInQuotes)) {
            const std::string_view sItem = Trimmed(sList.substr(iStart, i - iStart));
            if (IsPlainIdentifier(sItem)) {
                asName.emplace_back(sItem);
            } else if (IsQuotedIdentifier(sItem)) {
                asName.push_back(Unquoted(sItem));
            } else {
                return std::nullopt;
            }
            iStart = i + 1;
        }
    }
    if (bInQuotes) {
        return std::nullopt;
    }
    return asName;
}

// Judges the path by its text alone, without looking at the disk: "rolls/a.db" passes, while
// "../a.db" and even "rolls/../a.db" do not.
bool IsInsideDatabaseFolder(const std::string& sDatabaseName) {
    const std::filesystem::path name(sDatabaseName);
    return !sDatabaseName.empty() && name.is_relative() &&
           std::none_of(name.begin(), name.end(), [](const auto& part) { return part == ".."; });
}

std::string LowerAscii(std::string sText) {
    std::transform(sText.begin(), sText.end(), sText.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return sText;
}
