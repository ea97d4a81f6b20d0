#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

// The wall order, declared once. The SQL rebuild's ORDER BY is written from it and the in-memory
// rebuild builds its sort keys from it, so the two cannot drift apart.

// What a sort key takes of its column.
enum class EKeyPart {
    Value,   // the whole value
    Initial, // its first character, as SQLite's substr(value, 1, 1) gives it
};

// How a sort key compares.
enum class EKeyCollation {
    NoCase,   // without regard to the case of ASCII letters
    Declared, // in the collation the roll declares for the column (BINARY when it names none)
};

struct SWallSortKey {
    std::string_view sColumn;
    EKeyPart ePart;
    EKeyCollation eCollation;
};

// The column of nominalroll that tells people apart; the wall keeps it as nominalroll_id.
inline constexpr std::string_view kRollIdColumn = "id";

// Everybody on the nominal roll, ascending by these keys, each deciding only where all before it
// tie; values of different types in SQLite's order (NULL, numbers, text, blobs).
inline constexpr SWallSortKey kWallSortKeys[] = {
    {"last_name", EKeyPart::Value, EKeyCollation::NoCase},
    {"first_name", EKeyPart::Initial, EKeyCollation::NoCase},
    {"second_name", EKeyPart::Initial, EKeyCollation::NoCase},
    {"third_name", EKeyPart::Initial, EKeyCollation::NoCase},
    {"service_id", EKeyPart::Value, EKeyCollation::Declared},
    {kRollIdColumn, EKeyPart::Value, EKeyCollation::Declared},
};

// In SQL, substr() gives a result without the column's collation, so an initial must name one.
static_assert(std::none_of(std::begin(kWallSortKeys), std::end(kWallSortKeys),
                           [](const SWallSortKey& key) {
                               return key.ePart == EKeyPart::Initial &&
                                      key.eCollation == EKeyCollation::Declared;
                           }));
// The id, last, settles every tie the other keys leave.
static_assert(kWallSortKeys[std::size(kWallSortKeys) - 1].sColumn == kRollIdColumn);

// The keys as the terms of an SQL ORDER BY over nominalroll: "last_name COLLATE NOCASE,
// substr(first_name, 1, 1) COLLATE NOCASE, ...".
std::string WallOrderBySql();

// The columns of the keys, in the keys' order, as an SQL select list: "last_name, first_name, ...".
std::string WallSortColumnsSql();
