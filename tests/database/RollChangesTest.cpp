#include "database/RollChanges.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "database/RollFingerprintFile.h"
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Ids 2, 4, ... 300000, so that people can come between them; large enough for three stretches.
constexpr const char* kRoll =
    "CREATE TABLE nominalroll (id INTEGER, service_id TEXT, last_name TEXT, first_name TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
    "INSERT INTO nominalroll SELECT 2 * i, 'S' || i, 'Name' || (i % 977), 'F' || (i % 13) FROM n;";

// The rows again, emptied and refilled in the order given, as an import numbers them.
std::string Refilled(const std::string& sOrderBy) {
    return "CREATE TEMP TABLE refill AS SELECT * FROM nominalroll; DELETE FROM nominalroll; "
           "INSERT INTO nominalroll SELECT * FROM refill ORDER BY " +
           sOrderBy + "; DROP TABLE refill;";
}

struct SCountCase {
    const char* sName;
    std::string sOldRoll; // run on the roll before it is read
    std::string sNewRoll; // run on a copy of it, which becomes the new roll
    bool bCountedInStretches;
    std::int64_t iAdded, iRemoved, iChanged;
};

} // namespace

// The count in stretches walks the file and the new roll side by side; where it answers, it must
// answer as the count in memory does, also where a change falls on a stretch's edge.
TEST(RollChangesTest, TheCountInStretchesGivesWhatTheCountInMemoryGives) {
    // The stretches begin at rows 50001 and 100001: ids 100002 and 200002.
    const std::string sEdges = "(2, 100000, 100002, 100004, 200000, 200002, 300000)";
    const SCountCase cases[] = {
        {"the same roll", "", "", true, 0, 0, 0},
        {"values changed at the ends and the stretches' edges", "",
         "UPDATE nominalroll SET last_name = 'Changed' WHERE id IN " + sEdges, true, 0, 0, 7},
        {"a value's type changed", "", "UPDATE nominalroll SET service_id = 7 WHERE id = 14", true,
         0, 0, 1},
        {"people left at the ends and the stretches' edges", "",
         "DELETE FROM nominalroll WHERE id IN " + sEdges + ";" + Refilled("id"), true, 0, 7, 0},
        {"people came before, between and after", "",
         "INSERT INTO nominalroll VALUES (-5, 'N', 'New', 'A'), (1, 'N', 'New', 'B'), "
         "(100001, 'N', 'New', 'C'), (100003, 'N', 'New', 'D'), (200001, 'N', 'New', 'E'), "
         "(300001, 'N', 'New', 'F');" +
             Refilled("id"),
         true, 6, 0, 0},
        {"the roll as read out of order, with an id twice and one that is text",
         "INSERT INTO nominalroll VALUES (100002, 'S', 'Twice', 'A'), ('x7', 'S', 'Text', 'B');" +
             Refilled("last_name = 'Twice', rowid * 7919 % 150007"),
         "DELETE FROM nominalroll WHERE id = 'x7' OR last_name = 'Twice';" + Refilled("id"), true,
         0, 2, 0},
        {"everybody left", "", "DELETE FROM nominalroll", true, 0, 150000, 0},
        {"a roll too small for stretches", "",
         "DELETE FROM nominalroll WHERE id > 2000;" + Refilled("id"), true, 0, 149000, 0},
        {"ids that descend", "", Refilled("id DESC"), false, 0, 0, 0},
        {"an id twice in another stretch", "", "UPDATE nominalroll SET id = 4 WHERE id = 250000",
         false, 0, 0, 0},
        {"an id that is text", "", "UPDATE nominalroll SET id = 'x' WHERE id = 250000", false, 0, 0,
         0},
    };
    for (const SCountCase& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        CTempFolder folder;
        const std::string sOld = folder / "old.sl3";
        const std::string sNew = folder / "new.sl3";
        RunSql(sOld, std::string(kRoll) + testCase.sOldRoll);
        RunSql(sNew, "ATTACH '" + sOld +
                         "' AS old; CREATE TABLE main.nominalroll AS "
                         "SELECT * FROM old.nominalroll ORDER BY rowid; DETACH old;" +
                         testCase.sNewRoll);
        sqlite::connection oldConn(sOld, sqlite::open_mode::read_only);
        const CRollFingerprint fingerprint(oldConn);
        const CRollFingerprintFile file(fingerprint);

        const std::optional<CRollChanges> counted = file.CountChangesTo(sNew, 3);
        sqlite::connection newConn(sNew, sqlite::open_mode::read_only);
        const CRollChanges inMemory = file.Load().ChangesTo(newConn, {});
        const CRollChanges reference = fingerprint.ChangesTo(newConn, {});
        EXPECT_EQ(inMemory.Describe(), reference.Describe());
        EXPECT_EQ(inMemory.iWrongIds, reference.iWrongIds);
        ASSERT_EQ(counted.has_value(), testCase.bCountedInStretches);
        if (!counted) {
            continue;
        }
        EXPECT_EQ(counted->iAdded, testCase.iAdded);
        EXPECT_EQ(counted->iRemoved, testCase.iRemoved);
        EXPECT_EQ(counted->iChanged, testCase.iChanged);
        EXPECT_EQ(counted->Describe(), reference.Describe());
        EXPECT_EQ(counted->iNamesBefore, reference.iNamesBefore);
        EXPECT_EQ(counted->iNamesAfter, reference.iNamesAfter);
        EXPECT_EQ(counted->iWrongIds, 0);
    }
}
