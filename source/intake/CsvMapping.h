#pragma once

#include "database/DatabaseIdentity.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDatabase;
class CDatabaseCsvDatabaseName;

// The routing of CSV files, from the metadata table csv_database_name: which roll database and
// table a file goes into, by its name without regard to the case of ASCII letters; a later row
// wins over an earlier one for the same name. A row whose values could change what the import
// script does is refused, with one line that names its file and the reason. The table is read
// again when metadata.sl3 changed since it was read, or could not be read then.
//
// Shares the database object with the loader; without one the routing stays empty.
class CCsvMapping : boost::noncopyable {
public:
    using Clock = std::chrono::system_clock;

    // Reads the table.
    CCsvMapping(std::shared_ptr<CDatabase> pDatabase, Clock::time_point now);

    // The row for the file name; null when it has none or its row was refused.
    const CDatabaseCsvDatabaseName* Find(const std::string& sFileName) const;

    // Why the row for the file name is refused; nothing when it has none or its row is used.
    std::optional<std::string> RefusalOf(const std::string& sFileName) const;

    // Reads the table again when metadata.sl3 changed since the last read, or when that read
    // failed and its retry is due. True when the routing changed.
    bool Refresh(Clock::time_point now);

    // The file names the routing knows, lower-cased, separated by commas; "none" when it knows
    // none.
    std::string MappedNames() const;

    // When a read that failed is tried again; none while the last read succeeded.
    std::optional<Clock::time_point> NextRead() const { return m_nextRead; }

    // The reason a row cannot be used, or nullopt for a row the import may paste as it stands.
    static std::optional<std::string> Refusal(const CDatabaseCsvDatabaseName& csvDatabaseName);

private:
    void Read(Clock::time_point now);
    CDatabaseIdentity CurrentMetadataIdentity() const;

    std::shared_ptr<CDatabase> m_pDatabase;
    // Keyed by the file name with its ASCII letters lower-cased; null for a refused row.
    std::map<std::string, std::shared_ptr<CDatabaseCsvDatabaseName>> m_mapCsvDatabaseName;
    // The same keys, for the refused rows: why.
    std::map<std::string, std::string> m_mapRefusal;
    CDatabaseIdentity m_readIdentity;
    // Set while the last read failed: when to try again, and how often it failed in a row.
    std::optional<Clock::time_point> m_nextRead;
    int m_iFailedReads = 0;
};
