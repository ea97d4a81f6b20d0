/*
 * Copies the poppies in one ordered SELECT into a list ascending by id, whose entries point at
 * values packed in m_values. Bind walks a cursor forward through that list and ChangedSince merges
 * two such lists, so both depend on the ORDER BY. Bind answers from memory alone, so the object
 * must be built before the wall is emptied.
 */
#include "wall/WallPoppies.h"

#include "database/RollChanges.h"
#include "sqlite/command.h"
#include "sqlite/query.h"

CWallPoppies::CWallPoppies(sqlite::connection& conn) {
    // SQLite tells who has a poppy, comparing poppy_id with 0 by the column's affinity.
    sqlite::query q_select(conn, std::string("SELECT nominalroll_id, poppy_id, poppy_date, ") +
                                     kHasPoppySql +
                                     " FROM main.wall "
                                     "WHERE poppy_id IS NOT NULL OR poppy_date IS NOT NULL "
                                     "ORDER BY nominalroll_id");
    for (const sqlite::row pRow : q_select) {
        m_aPoppy.push_back({pRow.column_int64(0), m_values.Append(pRow, 1, 2)});
        if (pRow.column<int>(3) == 1) {
            m_aiHolders.push_back(m_aPoppy.back().iNominalRollId);
        }
    }
}

void CWallPoppies::Bind(sqlite::command& cmd, int iParameter, std::int64_t iNominalRollId) {
    // The cursor never goes back: with entries 3 and 7, asking for 5 stops at 7 and binds NULLs,
    // and asking for 7 then finds it.
    while (m_iNext < m_aPoppy.size() && m_aPoppy[m_iNext].iNominalRollId < iNominalRollId) {
        ++m_iNext;
    }
    if (m_iNext == m_aPoppy.size() || m_aPoppy[m_iNext].iNominalRollId != iNominalRollId) {
        // Bound explicitly, as a reused statement could otherwise keep an earlier person's poppy
        // in these parameters.
        cmd.bind_null(iParameter);
        cmd.bind_null(iParameter + 1);
        return;
    }
    CPackedReader value(m_aPoppy[m_iNext].pValues);
    BindValue(cmd, iParameter, value);
    value.Next();
    BindValue(cmd, iParameter + 1, value);
}

std::vector<std::int64_t> CWallPoppies::ChangedSince(const CWallPoppies& earlier) const {
    std::vector<std::int64_t> aiChanged;
    auto itNow = m_aPoppy.begin();
    auto itThen = earlier.m_aPoppy.begin();
    // Both in id order: one walk pairs each person's poppies.
    while (itNow != m_aPoppy.end() || itThen != earlier.m_aPoppy.end()) {
        // A list that has ended counts as beyond every id, so what remains of the other is
        // reported whole.
        if (itThen == earlier.m_aPoppy.end() ||
            (itNow != m_aPoppy.end() && itNow->iNominalRollId < itThen->iNominalRollId)) {
            aiChanged.push_back((itNow++)->iNominalRollId);
        } else if (itNow == m_aPoppy.end() || itThen->iNominalRollId < itNow->iNominalRollId) {
            aiChanged.push_back((itThen++)->iNominalRollId);
        } else {
            if (!SamePackedValues(itNow->pValues, itThen->pValues, 2)) {
                aiChanged.push_back(itNow->iNominalRollId);
            }
            ++itNow;
            ++itThen;
        }
    }
    return aiChanged;
}
