#include "SqlFixture.h"

#include "connection.h"
#include "query.h"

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
