/*
 * Gathers rows in a fixed buffer and sends each full buffer through one prepared statement,
 * m_insertFull; Finish sends the remainder. Rows reach the poppies in the order they were added,
 * which Bind's forward walk relies on.
 */
#include "wall/WallRowWriter.h"

#include "wall/WallPoppies.h"

#include <string>

namespace {

std::string InsertRows(std::size_t nRows) {
    std::string sSql = "INSERT INTO wall (nominalroll_id, display_index, poppy_id, poppy_date) "
                       "VALUES (?, ?, ?, ?)";
    for (std::size_t iRow = 1; iRow < nRows; ++iRow) {
        sSql += ", (?, ?, ?, ?)";
    }
    return sSql;
}

} // namespace

CWallRowWriter::CWallRowWriter(sqlite::connection& conn, CWallPoppies& poppies)
    : m_conn(conn), m_poppies(poppies), m_insertFull(conn, InsertRows(kRowsPerInsert)) {}

void CWallRowWriter::Add(std::int64_t iNominalRollId, std::int64_t iDisplayIndex) {
    m_aRow[m_nRows++] = {iNominalRollId, iDisplayIndex};
    if (m_nRows == kRowsPerInsert) {
        Write(m_insertFull);
    }
}

void CWallRowWriter::Finish() {
    if (m_nRows > 0) {
        // The row count is part of the SQL text, so a remainder needs its own statement: 130
        // people go out as 64, 64 and 2.
        sqlite::command insertRest(m_conn, InsertRows(m_nRows));
        Write(insertRest);
    }
}

void CWallRowWriter::Write(sqlite::command& insert) {
    for (std::size_t iRow = 0; iRow < m_nRows; ++iRow) {
        const SRow& row = m_aRow[iRow];
        // SQL parameters count from 1, four to a row, so iRow 2 starts at 9.
        const int iFirstParameter = static_cast<int>(4 * iRow) + 1;
        insert.bind(iFirstParameter, row.iNominalRollId);
        insert.bind(iFirstParameter + 1, row.iDisplayIndex);
        m_poppies.Bind(insert, iFirstParameter + 2, row.iNominalRollId);
    }
    insert.execute();
    m_nRows = 0;
}
