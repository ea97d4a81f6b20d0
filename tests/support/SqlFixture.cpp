#include "SqlFixture.h"

#include "sqlite/connection.h"
#include "sqlite/query.h"

namespace {

// A test reads and writes as a display client does: a database the server is writing to at the
// same moment is waited for, not an error.
constexpr int kBusyTimeoutMilliseconds = 30000;

} // namespace

void RunSql(const std::string& sPath, const std::string& sSql) {
    sqlite::connection conn(sPath);
    conn.busy_timeout(kBusyTimeoutMilliseconds);
    conn.exec(sSql);
}

std::vector<std::string> SelectTexts(const std::string& sPath, const std::string& sSelect) {
    sqlite::connection conn(sPath);
    conn.busy_timeout(kBusyTimeoutMilliseconds);
    std::vector<std::string> asText;
    sqlite::query q_select(conn, sSelect);
    for (const sqlite::row pRow : q_select) {
        asText.push_back(pRow.column<std::string>(0));
    }
    return asText;
}

std::vector<std::string> ChangeIds(const std::string& sPath, const std::string& sTable) {
    return SelectTexts(sPath, "select change_id from version where table_name = '" + sTable + "'");
}
