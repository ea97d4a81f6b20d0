#include "database/RollChanges.h"

#include "database/RollDigest.h"
#include "sqlite/query.h"

#include <boost/format.hpp>

#include <algorithm>

std::string CRollChanges::Describe() const {
    return (boost::format("names added %1%, removed %2%, changed %3%; poppies dropped %4%") %
            iAdded % iRemoved % iChanged % iPoppiesDropped)
        .str();
}

// Orders by id alone, so a search needs only the id and may leave the digest at 0.
bool CRollFingerprint::SPerson::operator<(const SPerson& other) const {
    return iId < other.iId;
}

CRollFingerprint::CRollFingerprint(sqlite::connection& conn) : m_before(Read(conn)) {}

CRollFingerprint::CRollFingerprint(SRoll roll) : m_before(std::move(roll)) {}

CRollFingerprint::SRoll CRollFingerprint::Read(sqlite::connection& conn) {
    SRoll roll;
    {
        sqlite::query q_count(conn, "SELECT count(*) FROM main.nominalroll");
        roll.aPerson.reserve(static_cast<std::size_t>(q_count.step().column_int64(0)));
    }
    const SRollSelect select = RollSelect(conn);
    sqlite::query q_select(conn, select.sSql);
    for (const sqlite::row pRow : q_select) {
        if (pRow.column_type(0) == sqlite::datatype::integer) {
            roll.aPerson.push_back({pRow.column_int64(0), RowDigest(pRow, select.nColumns)});
        } else {
            ++roll.nOtherIds;
        }
    }
    // Rows imported in id order need no sort; stable keeps the row order of an id given twice.
    if (!std::is_sorted(roll.aPerson.begin(), roll.aPerson.end())) {
        std::stable_sort(roll.aPerson.begin(), roll.aPerson.end());
    }
    return roll;
}

// Reads the holders from the wall as it stands at this call, so a wall already rebuilt for the new
// roll would hide the dropped poppies.
CRollChanges CRollFingerprint::ChangesTo(sqlite::connection& conn) const {
    return ChangesTo(conn, PoppyHoldersOf(conn));
}

CRollChanges CRollFingerprint::ChangesTo(sqlite::connection& conn,
                                         const std::vector<std::int64_t>& aiPoppyHolders) const {
    const SRoll after = Read(conn);
    const std::vector<SPerson>& aBefore = m_before.aPerson;
    const std::vector<SPerson>& aAfter = after.aPerson;
    CRollChanges changes;
    changes.iNamesBefore = static_cast<std::int64_t>(aBefore.size()) + m_before.nOtherIds;
    changes.iNamesAfter = static_cast<std::int64_t>(aAfter.size()) + after.nOtherIds;
    // Rows without an integer id cannot be paired, so the old ones count as removed and the new
    // ones as added, even if they are identical.
    changes.iRemoved = m_before.nOtherIds;
    changes.iAdded = after.nOtherIds;
    changes.iWrongIds = after.nOtherIds;
    for (std::size_t i = 1; i < aAfter.size(); ++i) {
        // Equal ids are neighbours after sorting, and each one after the first counts: 5, 5, 5
        // adds 2.
        changes.iWrongIds += aAfter[i].iId == aAfter[i - 1].iId ? 1 : 0;
    }
    // Both in id order: one walk pairs the rows of each id, first with first.
    auto itBefore = aBefore.begin();
    auto itAfter = aAfter.begin();
    while (itBefore != aBefore.end() || itAfter != aAfter.end()) {
        // The end tests come first so that no end iterator is read. With 1, 2, 4 before and 2, 3,
        // 4 after, 1 is removed, 3 is added, and 2 and 4 have their digests compared.
        if (itAfter == aAfter.end() ||
            (itBefore != aBefore.end() && itBefore->iId < itAfter->iId)) {
            ++changes.iRemoved;
            ++itBefore;
        } else if (itBefore == aBefore.end() || itAfter->iId < itBefore->iId) {
            ++changes.iAdded;
            ++itAfter;
        } else {
            changes.iChanged += itBefore->iDigest != itAfter->iDigest ? 1 : 0;
            ++itBefore;
            ++itAfter;
        }
    }
    for (const std::int64_t iHolder : aiPoppyHolders) {
        if (!std::binary_search(aAfter.begin(), aAfter.end(), SPerson{iHolder, 0})) {
            ++changes.iPoppiesDropped;
        }
    }
    return changes;
}

std::vector<std::int64_t> PoppyHoldersOf(sqlite::connection& conn) {
    std::vector<std::int64_t> aiHolder;
    sqlite::query q_poppies(conn, std::string("SELECT nominalroll_id FROM main.wall WHERE ") +
                                      kHasPoppySql + " ORDER BY nominalroll_id");
    for (const sqlite::row pRow : q_poppies) {
        aiHolder.push_back(pRow.column_int64(0));
    }
    return aiHolder;
}

// The search needs aiIds sorted; a person listed twice in aiPeople is counted twice.
std::int64_t CountMissing(const std::vector<std::int64_t>& aiPeople,
                          const std::vector<std::int64_t>& aiIds) {
    return std::count_if(aiPeople.begin(), aiPeople.end(), [&aiIds](std::int64_t iPerson) {
        return !std::binary_search(aiIds.begin(), aiIds.end(), iPerson);
    });
}
