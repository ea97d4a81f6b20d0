#include "database/StoredFile.h"

#include "platform/AtomicFile.h"
#include "sqlite/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Where the header keeps the file change counter, a 4-byte big-endian number.
constexpr int kChangeCounterOffset = 24;

} // namespace

sqlite3_file* MainFileOf(sqlite::connection& conn) {
    sqlite3_file* pFile = nullptr;
    if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &pFile) !=
            SQLITE_OK ||
        pFile == nullptr || pFile->pMethods == nullptr) {
        return nullptr;
    }
    return pFile;
}

bool IsInWalMode(sqlite3_file& file) {
    unsigned char header[20] = {};
    return file.pMethods->xRead(&file, header, sizeof header, 0) != SQLITE_OK || header[18] == 2 ||
           header[19] == 2;
}

std::optional<std::uint32_t> StoredChangeCounter(sqlite::connection& conn) {
    sqlite3_file* pFile = MainFileOf(conn);
    unsigned char counter[4] = {};
    if (pFile == nullptr || IsInWalMode(*pFile) ||
        pFile->pMethods->xRead(pFile, counter, sizeof counter, kChangeCounterOffset) != SQLITE_OK) {
        return std::nullopt;
    }
    return std::uint32_t{counter[0]} << 24 | std::uint32_t{counter[1]} << 16 |
           std::uint32_t{counter[2]} << 8 | std::uint32_t{counter[3]};
}

bool CopyStoredFile(sqlite::connection& conn, int iFd) {
    sqlite3_file* pFile = MainFileOf(conn);
    if (pFile == nullptr || IsInWalMode(*pFile)) {
        return false;
    }
    sqlite3_int64 iSize = 0;
    if (pFile->pMethods->xFileSize(pFile, &iSize) != SQLITE_OK) {
        throw std::runtime_error("the size of the database file cannot be read");
    }
    constexpr sqlite3_int64 kChunk = 1 << 20;
    std::vector<char> chunk(static_cast<std::size_t>(std::min(iSize, kChunk)));
    for (sqlite3_int64 iOffset = 0; iOffset < iSize; iOffset += kChunk) {
        const int nBytes = static_cast<int>(std::min(kChunk, iSize - iOffset));
        if (pFile->pMethods->xRead(pFile, chunk.data(), nBytes, iOffset) != SQLITE_OK) {
            throw std::runtime_error("the database file cannot be read");
        }
        if (!WriteAll(iFd, std::string_view(chunk.data(), static_cast<std::size_t>(nBytes)))) {
            throw std::system_error(errno, std::generic_category(), "write");
        }
    }
    return true;
}
