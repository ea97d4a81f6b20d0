#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sqlite {
class connection;
}

// A person's place on the wall.
struct SWallPlace {
    std::int64_t iNominalRollId;
    std::int64_t iDisplayIndex;
};

// Numbers the rows of nominalroll from 1 in the wall order that kWallSortKeys declares, in
// memory. A key that compares in its declared collation is compared in binary: the roll must
// declare BINARY (or nothing) for it. Returns one place per id, in ascending id order: an id that
// stands on several rows gets the number of the last of them, the others' numbers stay unused.
// Returns nothing when some id is not an integer.
std::optional<std::vector<SWallPlace>> NumberRollInWallOrder(sqlite::connection& conn);
