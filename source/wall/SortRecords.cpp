#include "wall/SortRecords.h"

#include "platform/SideBySide.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Smaller groups are finished by comparison, which costs less than counting their bytes.
constexpr std::ptrdiff_t kSmallGroup = 64;

// Fewer records than this a sorter of its own would not finish sooner than its start costs.
constexpr std::size_t kRecordsPerSorter = 50000;

unsigned HeadByte(const SSortRecord& record, unsigned iByte) {
    if (iByte < 8) {
        return static_cast<unsigned>(record.anHead[0] >> (56 - 8 * iByte)) & 0xFF;
    }
    if (iByte < 16) {
        return static_cast<unsigned>(record.anHead[1] >> (120 - 8 * iByte)) & 0xFF;
    }
    return (record.nHeadEnd >> (152 - 8 * iByte)) & 0xFF;
}

// A length of 255 and above follows this byte.
constexpr unsigned char kLongTail = 0xFF;

std::string_view Tail(const unsigned char* pTail) {
    if (pTail == nullptr) {
        return {};
    }
    if (pTail[0] != kLongTail) {
        return {reinterpret_cast<const char*>(pTail + 1), pTail[0]};
    }
    std::uint32_t nSize = 0;
    std::memcpy(&nSize, pTail + 1, sizeof nSize);
    return {reinterpret_cast<const char*>(pTail + 1 + sizeof nSize), nSize};
}

class CRecordOrder {
public:
    explicit CRecordOrder(const std::vector<std::int64_t>& aiId) : m_aiId(aiId) {}

    bool operator()(const SSortRecord& a, const SSortRecord& b) const {
        if (a.anHead[0] != b.anHead[0]) {
            return a.anHead[0] < b.anHead[0];
        }
        if (a.anHead[1] != b.anHead[1]) {
            return a.anHead[1] < b.anHead[1];
        }
        if (a.nHeadEnd != b.nHeadEnd) {
            return a.nHeadEnd < b.nHeadEnd;
        }
        if (a.pTail != b.pTail) {
            const int iOrder = Tail(a.pTail).compare(Tail(b.pTail));
            if (iOrder != 0) {
                return iOrder < 0;
            }
        }
        return m_aiId[a.iRollRow] < m_aiId[b.iRollRow];
    }

private:
    const std::vector<std::int64_t>& m_aiId;
};

// Spreads the records in place into up to 256 groups by their byte iByte, each record swapped
// straight to its group, taking the one there along; returns where each group ends, or nothing
// when all records share the byte.
std::optional<std::array<SSortRecord*, 256>> Spread(SSortRecord* pFirst, SSortRecord* pLast,
                                                    unsigned iByte) {
    std::array<std::size_t, 256> anCount{};
    for (const SSortRecord* pRecord = pFirst; pRecord != pLast; ++pRecord) {
        ++anCount[HeadByte(*pRecord, iByte)];
    }
    if (anCount[HeadByte(*pFirst, iByte)] == static_cast<std::size_t>(pLast - pFirst)) {
        return std::nullopt;
    }
    std::array<SSortRecord*, 256> apNext;
    std::array<SSortRecord*, 256> apGroupEnd;
    SSortRecord* pGroup = pFirst;
    for (unsigned cByte = 0; cByte < 256; ++cByte) {
        apNext[cByte] = pGroup;
        pGroup += anCount[cByte];
        apGroupEnd[cByte] = pGroup;
    }
    for (unsigned cByte = 0; cByte < 256; ++cByte) {
        while (apNext[cByte] != apGroupEnd[cByte]) {
            SSortRecord record = *apNext[cByte];
            for (unsigned cOther = HeadByte(record, iByte); cOther != cByte;
                 cOther = HeadByte(record, iByte)) {
                std::swap(record, *apNext[cOther]++);
            }
            *apNext[cByte]++ = record;
        }
    }
    return apGroupEnd;
}

// Most significant byte first and in place: records whose heads agree before iByte are spread
// into up to 256 groups by that byte, each group by the next byte, and so on. A small group, and
// one whose heads agree throughout, is finished by comparison.
void SortGroup(SSortRecord* pFirst, SSortRecord* pLast, unsigned iByte, const CRecordOrder& order) {
    for (; iByte < kSortHeadSize && pLast - pFirst >= kSmallGroup; ++iByte) {
        const auto apGroupEnd = Spread(pFirst, pLast, iByte);
        if (!apGroupEnd) {
            continue;
        }
        SSortRecord* pGroup = pFirst;
        for (SSortRecord* pGroupEnd : *apGroupEnd) {
            SortGroup(pGroup, pGroupEnd, iByte + 1, order);
            pGroup = pGroupEnd;
        }
        return;
    }
    std::sort(pFirst, pLast, order);
}

// Records that agree in their heads before iByte, to be sorted from there on.
struct SGroup {
    SSortRecord* pFirst;
    SSortRecord* pLast;
    unsigned iByte;
};

// The groups of the records by their first byte that is not the same in all, largest first; one
// group of all of them when their heads agree throughout.
std::vector<SGroup> SpreadByFirstDifference(SSortRecord* pFirst, SSortRecord* pLast) {
    for (unsigned iByte = 0; iByte < kSortHeadSize; ++iByte) {
        if (const auto apGroupEnd = Spread(pFirst, pLast, iByte)) {
            std::vector<SGroup> groups;
            SSortRecord* pGroup = pFirst;
            for (SSortRecord* pGroupEnd : *apGroupEnd) {
                if (pGroupEnd != pGroup) {
                    groups.push_back({pGroup, pGroupEnd, iByte + 1});
                }
                pGroup = pGroupEnd;
            }
            std::sort(groups.begin(), groups.end(), [](const SGroup& a, const SGroup& b) {
                return a.pLast - a.pFirst > b.pLast - b.pFirst;
            });
            return groups;
        }
    }
    return {{pFirst, pLast, kSortHeadSize}};
}

} // namespace

unsigned char* PrefixTailLength(unsigned char* pTailBytes, std::uint32_t nTail) {
    if (nTail < kLongTail) {
        pTailBytes[-1] = static_cast<unsigned char>(nTail);
        return pTailBytes - 1;
    }
    unsigned char* pTail = pTailBytes - 1 - sizeof nTail;
    pTail[0] = kLongTail;
    std::memcpy(pTail + 1, &nTail, sizeof nTail);
    return pTail;
}

void SortRecords(std::vector<SSortRecord>& aRecord, const std::vector<std::int64_t>& aiId,
                 unsigned nSorters) {
    const CRecordOrder order(aiId);
    SSortRecord* pFirst = aRecord.data();
    SSortRecord* pLast = pFirst + aRecord.size();
    if (nSorters < 2 || aRecord.size() < kRecordsPerSorter * 2) {
        SortGroup(pFirst, pLast, 0, order);
        return;
    }
    // The groups go to the sorters one at a time, the largest first, so that they end together.
    const std::vector<SGroup> groups = SpreadByFirstDifference(pFirst, pLast);
    std::atomic<std::size_t> iNextGroup{0};
    auto sortGroups = [&groups, &iNextGroup, &order] {
        for (std::size_t iGroup = iNextGroup++; iGroup < groups.size(); iGroup = iNextGroup++) {
            SortGroup(groups[iGroup].pFirst, groups[iGroup].pLast, groups[iGroup].iByte, order);
        }
    };
    RunSideBySide(std::vector<std::function<void()>>(nSorters, sortGroups));
}
