#include "SqlFixture.h"

#include "sqlite/connection.h"
#include "sqlite/query.h"

void RunSql(const std::string& sPath, const std::string& sSql) {
    sqlite::connection conn(sPath);
    conn.exec(sSql);
}

std::vector<std::string> SelectTexts(const std::string& sPath, const std::string& sSelect) {
    sqlite::connection conn(sPath);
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
