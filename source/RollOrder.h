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

// Numbers the rows of nominalroll from 1 in wall order: last_name, then the first character of
// first_name, second_name and third_name, each without regard to ASCII case, then service_id in
// binary order, then id; values of different types in SQLite's order. Returns one place per id, in
// ascending id order: an id that stands on several rows gets the number of the last of them, the
// others' numbers stay unused. Returns nothing when some id is not an integer.
std::optional<std::vector<SWallPlace>> NumberRollInWallOrder(sqlite::connection& conn);
