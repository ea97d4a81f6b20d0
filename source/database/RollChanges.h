#pragma once

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sqlite {
class connection;
}

// What replacing a nominal roll changed, person by person (by id): the names added, removed, and
// changed (the same id with other values in its other columns), and the poppies dropped: people
// who had a poppy on the wall and left the roll.
struct CRollChanges {
    std::int64_t iNamesBefore = 0;
    std::int64_t iNamesAfter = 0;
    std::int64_t iAdded = 0;
    std::int64_t iRemoved = 0;
    std::int64_t iChanged = 0;
    std::int64_t iPoppiesDropped = 0;
    // Rows of the new roll whose id is not an integer or stood on an earlier row already: such a
    // roll is not to be imported.
    std::int64_t iWrongIds = 0;

    // An import to be able to undo: it dropped poppies, or more than half the names.
    bool IsLoss() const { return iPoppiesDropped > 0 || iNamesAfter * 2 < iNamesBefore; }
    // "names added 2, removed 320, changed 1; poppies dropped 8".
    std::string Describe() const;
};

// The condition on a wall row of a person who has a poppy.
constexpr const char* kHasPoppySql = "poppy_id IS NOT NULL AND poppy_id <> 0";

// The people who have a poppy on the wall of the main database on the connection, in id order.
// Throws sqlite_error.
std::vector<std::int64_t> PoppyHoldersOf(sqlite::connection& conn);

// How many of the people aiPeople are not among aiIds; both in ascending order.
std::int64_t CountMissing(const std::vector<std::int64_t>& aiPeople,
                          const std::vector<std::int64_t>& aiIds);

// The nominal roll of the main database on a connection as it stands, read so that what replacing
// it changes can be told afterwards: per row its id and a digest of its other columns, 16 bytes a
// row. An id that is not an integer matches no other.
class CRollFingerprint : boost::noncopyable {
public:
    struct SPerson {
        std::int64_t iId;
        std::uint64_t iDigest;
        bool operator<(const SPerson& other) const;
    };
    struct SRoll {
        std::vector<SPerson> aPerson; // the rows with an integer id, by id
        std::int64_t nOtherIds = 0;   // the rows without one
    };

    // Reads the roll. Throws sqlite_error.
    explicit CRollFingerprint(sqlite::connection& conn);
    // The roll as read before.
    explicit CRollFingerprint(SRoll roll);

    const SRoll& Roll() const { return m_before; }

    // What the roll on the connection now holds against the roll as it was read, and how many of
    // the people who left it have a poppy on the wall, which must still be the wall of the roll as
    // it was read; one read of the new roll. Throws sqlite_error.
    CRollChanges ChangesTo(sqlite::connection& conn) const;
    // The same for the people aiPoppyHolders (in id order) who had a poppy on the wall of the roll
    // as it was read.
    CRollChanges ChangesTo(sqlite::connection& conn,
                           const std::vector<std::int64_t>& aiPoppyHolders) const;

private:
    static SRoll Read(sqlite::connection& conn);

    SRoll m_before;
};
