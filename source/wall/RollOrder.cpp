#include "wall/RollOrder.h"

#include "database/RollStretches.h"
#include "platform/FreeMemory.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"
#include "wall/ByteArena.h"
#include "wall/SortKey.h"
#include "wall/SortRecords.h"
#include "wall/WallSortKeys.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace {

// The roll's columns in the order of the keys; the id is the last.
constexpr unsigned kIdColumn = std::size(kWallSortKeys) - 1;

ECollation InMemoryCollation(EKeyCollation eCollation) {
    return eCollation == EKeyCollation::NoCase ? ECollation::NoCase : ECollation::Binary;
}

std::uint64_t LoadBigEndian(const unsigned char* p, std::size_t nBytes) {
    std::uint64_t nValue = 0;
    for (std::size_t i = 0; i < nBytes; ++i) {
        nValue = nValue << 8 | p[i];
    }
    return nValue;
}

// Makes a person's sort record from the row, keeping the rest of the key in its arena. The id is
// left out of the byte key: the record's roll row leads to it.
class CSortRecordMaker {
public:
    SSortRecord Make(const sqlite::row& pRow, std::uint32_t iRollRow) {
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
        unsigned char aHead[kSortHeadSize] = {};
        std::memcpy(aHead, m_aKey.data(), std::min(m_aKey.size(), kSortHeadSize));
        SSortRecord record{{LoadBigEndian(aHead, 8), LoadBigEndian(aHead + 8, 8)},
                           static_cast<std::uint32_t>(LoadBigEndian(aHead + 16, 4)),
                           iRollRow,
                           nullptr};
        if (m_aKey.size() > kSortHeadSize) {
            const auto nTail = static_cast<std::uint32_t>(m_aKey.size() - kSortHeadSize);
            // The length goes right before the tail, over head bytes already copied.
            static_assert(kMostTailLengthBytes <= kSortHeadSize);
            const unsigned char* pTail = PrefixTailLength(m_aKey.data() + kSortHeadSize, nTail);
            record.pTail = m_arena.Store(
                pTail, static_cast<std::size_t>(m_aKey.data() + m_aKey.size() - pTail));
        }
        return record;
    }

private:
    CByteArena m_arena;
    std::vector<unsigned char> m_aKey;
};

// The roll as read: a sort record per row and the ids in row order.
struct SReadRoll {
    std::vector<SSortRecord> aRecord;
    std::vector<std::int64_t> aiId;
    bool bIdsAscend = true; // each id above the one before it, as in a roll imported in id order
};

// What reading a stretch found. Not numberable from the first id that is not an integer on, or
// a row beyond those counted.
struct SStretchRead {
    bool bNumberable = true;
    bool bIdsAscend = true;
    std::size_t nRows = 0;
};

// Reads the stretch's rows from its query into their places of the roll, which holds room for
// them.
SStretchRead ReadStretch(sqlite::query& q_select, const SRollStretch& stretch,
                         CSortRecordMaker& maker, SReadRoll& roll) {
    SStretchRead read;
    std::size_t iRow = stretch.iFirstRow;
    for (const sqlite::row pRow : q_select) {
        if (pRow.column_type(kIdColumn) != sqlite::datatype::integer || iRow >= roll.aiId.size()) {
            read.bNumberable = false;
            return read;
        }
        const std::int64_t iId = pRow.column_int64(kIdColumn);
        read.bIdsAscend =
            read.bIdsAscend && (iRow == stretch.iFirstRow || roll.aiId[iRow - 1] < iId);
        roll.aRecord[iRow] = maker.Make(pRow, static_cast<std::uint32_t>(iRow));
        roll.aiId[iRow] = iId;
        ++iRow;
    }
    read.nRows = iRow - stretch.iFirstRow;
    return read;
}

// False, with the roll incomplete, at the first id that is not an integer, and for a roll whose
// rows the records cannot number. Each stretch is read with a maker of its own, which keeps the
// tails of its keys.
bool ReadRoll(sqlite::connection& conn, unsigned nReaders,
              std::vector<std::unique_ptr<CSortRecordMaker>>& makers, SReadRoll& roll) {
    const SRollSpan span = SpanOf(conn);
    if (span.nRows > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    if (span.nRows == 0) {
        return true;
    }
    const std::vector<SRollStretch> stretches = StretchesOf(span, nReaders);
    roll.aRecord.resize(span.nRows);
    roll.aiId.resize(span.nRows);
    std::vector<SStretchRead> reads(stretches.size());
    for (std::size_t iStretch = 0; iStretch < stretches.size(); ++iStretch) {
        makers.push_back(std::make_unique<CSortRecordMaker>());
    }
    ReadStretchesSideBySide(conn, stretches, "SELECT " + WallSortColumnsSql() + " FROM nominalroll",
                            [&](std::size_t iStretch, sqlite::query& q_stretch) {
                                reads[iStretch] = ReadStretch(q_stretch, stretches[iStretch],
                                                              *makers[iStretch], roll);
                            });
    std::size_t nRead = 0;
    for (std::size_t iStretch = 0; iStretch < stretches.size(); ++iStretch) {
        const SStretchRead& read = reads[iStretch];
        if (!read.bNumberable) {
            return false;
        }
        const std::size_t iFirstRow = stretches[iStretch].iFirstRow;
        roll.bIdsAscend = roll.bIdsAscend && read.bIdsAscend &&
                          (iFirstRow == 0 || roll.aiId[iFirstRow - 1] < roll.aiId[iFirstRow]);
        nRead += read.nRows;
    }
    // Another rowid than counted means rows went or came between the counting and the reads.
    if (nRead != span.nRows) {
        return false;
    }
    return true;
}

// By id and, within an id, the last place first, which is the one the wall keeps.
void SortById(SWallNumbers& numbers) {
    struct SPlace {
        std::int64_t iNominalRollId;
        std::uint32_t iDisplayIndex;
    };
    std::vector<SPlace> aPlace;
    aPlace.reserve(numbers.aiNominalRollId.size());
    for (std::size_t i = 0; i < numbers.aiNominalRollId.size(); ++i) {
        aPlace.push_back({numbers.aiNominalRollId[i], numbers.aiDisplayIndex[i]});
    }
    std::sort(aPlace.begin(), aPlace.end(), [](const SPlace& a, const SPlace& b) {
        return a.iNominalRollId != b.iNominalRollId ? a.iNominalRollId < b.iNominalRollId
                                                    : a.iDisplayIndex > b.iDisplayIndex;
    });
    aPlace.erase(std::unique(aPlace.begin(), aPlace.end(),
                             [](const SPlace& a, const SPlace& b) {
                                 return a.iNominalRollId == b.iNominalRollId;
                             }),
                 aPlace.end());
    numbers.aiNominalRollId.resize(aPlace.size());
    numbers.aiDisplayIndex.resize(aPlace.size());
    for (std::size_t i = 0; i < aPlace.size(); ++i) {
        numbers.aiNominalRollId[i] = aPlace[i].iNominalRollId;
        numbers.aiDisplayIndex[i] = aPlace[i].iDisplayIndex;
    }
}

} // namespace

std::optional<SWallNumbers> NumberRollInWallOrder(sqlite::connection& conn, unsigned nReaders) {
    SReadRoll roll;
    {
        std::vector<std::unique_ptr<CSortRecordMaker>> makers;
        if (!ReadRoll(conn, nReaders, makers, roll)) {
            return std::nullopt;
        }
        SortRecords(roll.aRecord, roll.aiId, nReaders);
    } // the key tails go before the numbers are made; the records' tails are not read again
    if (nReaders > 1) {
        // What the other readers' and sorters' threads freed stays with them otherwise.
        ReturnFreedMemory();
    }

    SWallNumbers numbers{std::move(roll.aiId), std::vector<std::uint32_t>(roll.aRecord.size())};
    std::uint32_t iDisplayIndex = 0;
    for (const SSortRecord& record : roll.aRecord) {
        numbers.aiDisplayIndex[record.iRollRow] = ++iDisplayIndex;
    }
    std::vector<SSortRecord>().swap(roll.aRecord);
    // Rows in id order are people in id order already.
    if (!roll.bIdsAscend) {
        SortById(numbers);
    }
    return numbers;
}
