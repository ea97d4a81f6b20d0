#include "database/StoredPages.h"

#include "database/Digest.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <vector>

namespace {

// The main database's file as SQLite holds it open: its pages are read through SQLite's own
// handle, since opening the file again and closing it would drop the process's locks on it.
sqlite3_file* MainFile(sqlite::connection& conn) {
    sqlite3_file* pFile = nullptr;
    if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &pFile) !=
            SQLITE_OK ||
        pFile == nullptr || pFile->pMethods == nullptr) {
        return nullptr;
    }
    return pFile;
}

// The file's header says so (its read and write versions are 2), whatever a connection was told.
bool IsInWalMode(sqlite3_file& file) {
    unsigned char header[20] = {};
    return file.pMethods->xRead(&file, header, sizeof header, 0) != SQLITE_OK || header[18] == 2 ||
           header[19] == 2;
}

bool HasPageList(sqlite::connection& conn) {
    sqlite::query q_module(conn, "SELECT 1 FROM pragma_module_list WHERE name = 'dbstat'");
    return q_module.begin() != q_module.end();
}

} // namespace

std::optional<std::uint64_t> StoredPagesDigest(sqlite::connection& conn,
                                               const std::string& sTable) {
    sqlite3_file* pFile = MainFile(conn);
    if (pFile == nullptr || IsInWalMode(*pFile) || !HasPageList(conn)) {
        return std::nullopt;
    }
    const std::int64_t iPageSize = conn.main_pragma("page_size");
    std::uint64_t iDigest = 0;
    MixDigest(iDigest, static_cast<std::uint64_t>(conn.main_pragma("schema_version")));
    std::vector<char> page(static_cast<std::size_t>(iPageSize));
    bool bAnyPage = false;
    sqlite::query q_pages(conn, "SELECT pageno FROM dbstat('main') WHERE name = ?1");
    q_pages.bind_text(1, sTable);
    for (const sqlite::row pRow : q_pages) {
        const std::int64_t iPage = pRow.column_int64(0);
        if (pFile->pMethods->xRead(pFile, page.data(), static_cast<int>(iPageSize),
                                   (iPage - 1) * iPageSize) != SQLITE_OK) {
            return std::nullopt;
        }
        MixDigest(iDigest, static_cast<std::uint64_t>(iPage));
        MixDigest(iDigest,
                  std::hash<std::string_view>{}(std::string_view(page.data(), page.size())));
        bAnyPage = true;
    }
    if (!bAnyPage) {
        return std::nullopt;
    }
    return iDigest;
}
