#pragma once

#include "sqlite/command.h"

#include <boost/noncopyable.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

class CWallPoppies;

namespace sqlite {
class connection;
}

// Appends rows to the wall, each person with the poppy CWallPoppies kept for them, many rows to
// one INSERT: SQLite then runs the statement, and sets up and frees its buffers, once for 64
// people instead of once for each. Rows must come in ascending nominalroll_id order. Both
// objects must outlive the writer.
class CWallRowWriter : boost::noncopyable {
public:
    CWallRowWriter(sqlite::connection& conn, CWallPoppies& poppies);

    // Each throws sqlite_error when SQLite refuses a row.
    void Add(std::int64_t iNominalRollId, std::int64_t iDisplayIndex);
    // Writes the rows still held back; call it once, after the last Add.
    void Finish();

private:
    static constexpr std::size_t kRowsPerInsert = 64;

    struct SRow {
        std::int64_t iNominalRollId;
        std::int64_t iDisplayIndex;
    };

    void Write(sqlite::command& insert);

    sqlite::connection& m_conn;
    CWallPoppies& m_poppies;
    sqlite::command m_insertFull;
    std::array<SRow, kRowsPerInsert> m_aRow;
    std::size_t m_nRows = 0;
};
