#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How many leading bytes of a sort key its record holds itself.
inline constexpr std::size_t kSortHeadSize = 20;

// A person's sort key as the in-memory wall rebuild sorts it: its first 20 bytes in the record,
// as big-endian numbers, which settle most comparisons without a trip to the rest. 32 bytes a
// person, 8 for the id and the rest of the key: a million names sort in about 55 MB.
struct SSortRecord {
    std::uint64_t anHead[2];    // key bytes 0 to 15; zeros after a shorter key
    std::uint32_t nHeadEnd;     // key bytes 16 to 19
    std::uint32_t iRollRow;     // the person's row on the roll as read, where the id is
    const unsigned char* pTail; // the length (see PrefixTailLength), then the key bytes from 20 on;
                                // null if none
};

// The most bytes a tail's length takes: one for a length below 255, else 255 and four more.
inline constexpr std::size_t kMostTailLengthBytes = 5;

// Writes the length nTail right before the tail's bytes at pTailBytes, over up to
// kMostTailLengthBytes bytes there, and returns where the stored tail begins. Most tails are short,
// and a byte less per person counts at millions of them.
unsigned char* PrefixTailLength(unsigned char* pTailBytes, std::uint32_t nTail);

// Sorts the records by their keys, equal keys by their ids (aiId[iRollRow]). Keys must never
// begin with one another (as sort keys of several columns never do), so that the zeros after a
// short head decide nothing wrongly.
// Many records are spread by their first bytes, and the groups sorted by up to nSorters threads
// side by side.
void SortRecords(std::vector<SSortRecord>& aRecord, const std::vector<std::int64_t>& aiId,
                 unsigned nSorters = 1);
