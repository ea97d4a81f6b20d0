#include "RollOrder.h"

#include "ByteArena.h"
#include "SortKey.h"
#include "WallSortKeys.h"
#include "query.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The columns of the keys in their order; the id, last, is read as an integer and compared as one
// after the others, which make up the byte key.
constexpr unsigned kIdColumn = std::size(kWallSortKeys) - 1;

ECollation InMemoryCollation(EKeyCollation eCollation) {
    return eCollation == EKeyCollation::NoCase ? ECollation::NoCase : ECollation::Binary;
}

constexpr std::size_t kHeadSize = 16;

// A person's sort key: its first 16 bytes in the record, as two big-endian numbers, which settle
// most comparisons without a trip to the rest in the arena. 32 bytes a person and the rest of the
// keys: a million names sort in about 50 MB.
struct SSortRecord {
    std::uint64_t anHead[2];
    std::int64_t iId;
    const unsigned char* pTail; // the length, 4 bytes, then the bytes; null when none are left
};

std::uint64_t LoadBigEndian(const unsigned char* p) {
    std::uint64_t nValue = 0;
    for (int i = 0; i < 8; ++i) {
        nValue = nValue << 8 | p[i];
    }
    return nValue;
}

std::string_view Tail(const unsigned char* pTail) {
    if (pTail == nullptr) {
        return {};
    }
    std::uint32_t nSize = 0;
    std::memcpy(&nSize, pTail, sizeof nSize);
    return {reinterpret_cast<const char*>(pTail + sizeof nSize), nSize};
}

// Keys never begin with one another, so the zeros after a short head decide nothing wrongly.
bool Precedes(const SSortRecord& a, const SSortRecord& b) {
    if (a.anHead[0] != b.anHead[0]) {
        return a.anHead[0] < b.anHead[0];
    }
    if (a.anHead[1] != b.anHead[1]) {
        return a.anHead[1] < b.anHead[1];
    }
    if (a.pTail != b.pTail) {
        const int iOrder = Tail(a.pTail).compare(Tail(b.pTail));
        if (iOrder != 0) {
            return iOrder < 0;
        }
    }
    return a.iId < b.iId;
}

// Makes the sort records, keeping the rest of each key in its arena.
class CSortRecordMaker {
public:
    SSortRecord Make(const sqlite::row& pRow) {
        m_aKey.clear();
        for (unsigned iColumn = 0; iColumn < kIdColumn; ++iColumn) {
            const SWallSortKey& key = kWallSortKeys[iColumn];
            const ECollation eCollation = InMemoryCollation(key.eCollation);
            if (key.ePart == EKeyPart::Initial) {
                AppendInitialSortKey(m_aKey, pRow, iColumn, eCollation);
            } else {
                AppendSortKey(m_aKey, pRow, iColumn, eCollation);
            }
        }
        unsigned char aHead[kHeadSize] = {};
        std::memcpy(aHead, m_aKey.data(), std::min(m_aKey.size(), kHeadSize));
        SSortRecord record{{LoadBigEndian(aHead), LoadBigEndian(aHead + 8)},
                           pRow.column_int64(kIdColumn),
                           nullptr};
        if (m_aKey.size() > kHeadSize) {
            const auto nTail = static_cast<std::uint32_t>(m_aKey.size() - kHeadSize);
            // The length goes right before the tail, over head bytes already copied.
            unsigned char* pTail = m_aKey.data() + kHeadSize - sizeof nTail;
            std::memcpy(pTail, &nTail, sizeof nTail);
            record.pTail = m_arena.Store(pTail, sizeof nTail + nTail);
        }
        return record;
    }

private:
    CByteArena m_arena;
    std::vector<unsigned char> m_aKey;
};

std::size_t CountRoll(sqlite::connection& conn) {
    sqlite::query q_select(conn, "SELECT count(*) FROM nominalroll");
    return static_cast<std::size_t>(q_select.begin()->column_int64(0));
}

// False, with the records incomplete, at the first id that is not an integer.
bool ReadRoll(sqlite::connection& conn, CSortRecordMaker& maker,
              std::vector<SSortRecord>& aRecord) {
    aRecord.reserve(CountRoll(conn));
    sqlite::query q_select(conn, "SELECT " + WallSortColumnsSql() + " FROM nominalroll");
    for (const sqlite::row pRow : q_select) {
        if (pRow.column_type(kIdColumn) != sqlite::datatype::integer) {
            return false;
        }
        aRecord.push_back(maker.Make(pRow));
    }
    return true;
}

} // namespace

std::optional<std::vector<SWallPlace>> NumberRollInWallOrder(sqlite::connection& conn) {
    std::vector<SSortRecord> aRecord;
    {
        CSortRecordMaker maker;
        if (!ReadRoll(conn, maker, aRecord)) {
            return std::nullopt;
        }
        std::sort(aRecord.begin(), aRecord.end(), Precedes);
    } // the key tails go before the places are made; the records' tails are not read again

    std::vector<SWallPlace> aPlace;
    aPlace.reserve(aRecord.size());
    std::int64_t iDisplayIndex = 0;
    for (const SSortRecord& record : aRecord) {
        aPlace.push_back({record.iId, ++iDisplayIndex});
    }
    std::vector<SSortRecord>().swap(aRecord);

    // By id and, within an id, the last place first, which is the one unique keeps.
    std::sort(aPlace.begin(), aPlace.end(), [](const SWallPlace& a, const SWallPlace& b) {
        return a.iNominalRollId != b.iNominalRollId ? a.iNominalRollId < b.iNominalRollId
                                                    : a.iDisplayIndex > b.iDisplayIndex;
    });
    aPlace.erase(std::unique(aPlace.begin(), aPlace.end(),
                             [](const SWallPlace& a, const SWallPlace& b) {
                                 return a.iNominalRollId == b.iNominalRollId;
                             }),
                 aPlace.end());
    return aPlace;
}
