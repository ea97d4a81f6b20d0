#include "database/StoredPages.h"

#include "database/Digest.h"
#include "database/StoredFile.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <vector>

namespace {

// The first page begins with the file's header, which every commit changes.
constexpr std::size_t kFileHeaderSize = 100;

bool HasPageList(sqlite::connection& conn) {
    sqlite::query q_module(conn, "SELECT 1 FROM pragma_module_list WHERE name = 'dbstat'");
    return q_module.begin() != q_module.end();
}

} // namespace

std::optional<std::uint64_t> StoredPagesDigestBesides(sqlite::connection& conn,
                                                      const std::string& sTable) {
    sqlite3_file* pFile = MainFileOf(conn);
    if (pFile == nullptr || IsInWalMode(*pFile) || !HasPageList(conn)) {
        return std::nullopt;
    }
    const std::int64_t iPageSize = conn.main_pragma("page_size");
    std::uint64_t iDigest = 0;
    for (const char* sPragma : {"schema_version", "user_version", "application_id"}) {
        MixDigest(iDigest, static_cast<std::uint64_t>(conn.main_pragma(sPragma)));
    }
    std::vector<char> page(static_cast<std::size_t>(iPageSize));
    sqlite::query q_pages(conn, "SELECT pageno FROM dbstat('main') WHERE name NOT IN "
                                "(SELECT name FROM main.sqlite_schema "
                                "WHERE tbl_name = ?1 COLLATE NOCASE)");
    q_pages.bind_text(1, sTable);
    for (const sqlite::row pRow : q_pages) {
        const std::int64_t iPage = pRow.column_int64(0);
        if (pFile->pMethods->xRead(pFile, page.data(), static_cast<int>(iPageSize),
                                   (iPage - 1) * iPageSize) != SQLITE_OK) {
            return std::nullopt;
        }
        const std::size_t iFrom = iPage == 1 ? kFileHeaderSize : 0;
        MixDigest(iDigest, static_cast<std::uint64_t>(iPage));
        MixDigest(iDigest, std::hash<std::string_view>{}(
                               std::string_view(page.data() + iFrom, page.size() - iFrom)));
    }
    return iDigest;
}
