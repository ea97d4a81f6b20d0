#include "sqlite/connection.h"

#include "sqlite/query.h"
#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace sqlite {

namespace {

// Multi-thread mode for every connection: SQLite takes no mutex around each call on it, which
// costs a lock and an unlock per call, several a row, and is needed only when threads share a
// connection.
constexpr int kNoMutex = SQLITE_OPEN_NOMUTEX;

// A database in WAL mode says so in its header: bytes 18 and 19 (the read and write versions) are
// 2. SQLite makes the -shm file of such a database when it opens it, even to read; it exists
// while another connection has the database open.
bool is_wal_database_nobody_has_open(const std::string& file) {
    std::array<char, 20> header{};
    std::ifstream stream(file, std::ios::binary);
    if (!stream.read(header.data(), header.size())) {
        return false;
    }
    std::error_code error;
    return header[18] == 2 && header[19] == 2 && !std::filesystem::exists(file + "-shm", error);
}

// The file as a URI that asks SQLite to read it as a file nobody changes.
std::string immutable_uri(const std::string& file) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri + "?immutable=1";
}

} // namespace

connection::connection(const std::string& file, open_mode mode) {
    int result = SQLITE_OK;
    if (mode == open_mode::read_write_create) {
        result = open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kNoMutex);
    } else if (mode == open_mode::read_write) {
        result = open(file, SQLITE_OPEN_READWRITE | kNoMutex);
    } else if (mode == open_mode::read_only_leaving_no_file &&
               is_wal_database_nobody_has_open(file)) {
        result = open(immutable_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | kNoMutex);
    } else {
        result = open(file, SQLITE_OPEN_READONLY | kNoMutex);
    }
    if (result != SQLITE_OK) {
        const sqlite_error error(*this, result);
        close();
        throw error;
    }
}

connection::~connection() {
    close();
}

int connection::open(const std::string& file, int flags) {
    close();
    return sqlite3_open_v2(file.c_str(), &_handle, flags, nullptr);
}

void connection::close() {
    if (_handle != nullptr) {
        sqlite3_close(_handle);
        _handle = nullptr;
    }
}

void connection::busy_timeout(int milliseconds) {
    sqlite3_busy_timeout(_handle, milliseconds);
}

void connection::exec(const std::string& sql) {
    detail::check(*this, sqlite3_exec(_handle, sql.c_str(), nullptr, nullptr, nullptr));
}

void connection::interrupt() {
    sqlite3_interrupt(_handle);
}

void connection::release_memory() {
    sqlite3_db_release_memory(_handle);
}

std::string connection::main_file_name() const {
    const char* file = sqlite3_db_filename(_handle, "main");
    return file == nullptr ? std::string() : std::string(file);
}

long long connection::changes() const {
    return sqlite3_changes64(_handle);
}

long long connection::main_pragma(const std::string& name) {
    query q_pragma(*this, "PRAGMA main." + name);
    return q_pragma.step().column_int64(0);
}

std::optional<std::string> connection::column_collation(const std::string& table,
                                                        const std::string& column) const {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(_handle, nullptr, table.c_str(), column.c_str(), nullptr,
                                      &collation, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    return std::string(collation);
}

} // namespace sqlite
