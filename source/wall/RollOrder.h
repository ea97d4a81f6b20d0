#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sqlite {
class connection;
}

// The people of the roll with their places on the wall, one per id, in ascending id order.
struct SWallNumbers {
    std::vector<std::int64_t> aiNominalRollId;
    std::vector<std::uint32_t> aiDisplayIndex; // beside its id
};

// Numbers the rows of nominalroll from 1 in the wall order that kWallSortKeys declares, in
// memory. A key that compares in its declared collation is compared in binary: the roll must
// declare BINARY (or nothing) for it. An id that stands on several rows gets the number of the
// last of them; the others' numbers stay unused. Returns nothing when some id is not an integer.
// With nReaders above 1 the roll must be committed, and nobody may change it meanwhile: a large
// one is then read in as many stretches side by side, each but the first on a connection of its
// own to the same file, and sorted by as many threads.
std::optional<SWallNumbers> NumberRollInWallOrder(sqlite::connection& conn, unsigned nReaders = 1);
