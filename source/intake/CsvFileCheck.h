#pragma once

#include "database/ImportRefusal.h"

#include <optional>
#include <string>
#include <vector>

class CDatabaseCsvDatabaseName;

// What refuses a CSV file before the shell reads it, checked through the descriptor of the very
// file that is imported: a first record that is no header (an empty file, or one without a line
// end within CCsvHeader::kLongest bytes); a mapped column, quoted or not, that the header lacks or
// names more than once, compared as SQL compares names (ASCII letters without regard to case),
// which would otherwise fill every row with the column's quoted name or an SQL keyword's value;
// and a NUL byte anywhere, at which the shell would cut its field short. Reads the file; changes
// nothing.
class CCsvFileCheck {
public:
    // For a row the mapping took (its csv_col_names are column names).
    explicit CCsvFileCheck(const CDatabaseCsvDatabaseName& mapping);

    // Both throw std::system_error when the file cannot be read.
    // The header alone: a look that may repeat, as the status's.
    std::optional<CImportRefusal> Header(int iFd, const std::string& sPath) const;
    // The header, then every byte: before an import.
    std::optional<CImportRefusal> Whole(int iFd, const std::string& sPath) const;

private:
    std::vector<std::string> m_asMappedColumn;
};
