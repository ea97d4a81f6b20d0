#include "database/StoredPages.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "sqlite/connection.h"
#include "sqlite/read_transaction.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A roll over many pages, one name long enough for overflow pages, a wall beside it with an index
// of its own, and a schedule.
constexpr const char* kRoll =
    "CREATE TABLE nominalroll (id INTEGER, service_id TEXT, last_name TEXT, first_name TEXT);"
    "CREATE TABLE wall (nominalroll_id INTEGER PRIMARY KEY, display_index INTEGER, "
    "poppy_id INTEGER, poppy_date TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
    "INSERT INTO nominalroll SELECT i, 'S' || i, 'Name' || i, 'First' || i FROM n;"
    "UPDATE nominalroll SET last_name = 'Long' || printf('%.*c', 20000, 'x') WHERE id = 7;"
    "INSERT INTO wall SELECT id, id, NULL, NULL FROM nominalroll;"
    "CREATE INDEX wall_poppies ON wall (poppy_id);"
    "CREATE TABLE schedule (display_date TEXT, start_display_index INTEGER);"
    "INSERT INTO schedule VALUES ('2027-01-03', 1);";

class StoredPagesTest : public ::testing::Test {
protected:
    StoredPagesTest() { RunSql(m_folder / "roll.sl3", kRoll); }

    std::optional<std::uint64_t> Digest(sqlite::connection& conn) {
        const sqlite::read_transaction view(conn);
        return StoredPagesDigestBesides(conn, "wall");
    }

    CTempFolder m_folder;
};

TEST_F(StoredPagesTest, TheDigestChangesWhenAnythingButTheWallDoesAndOnlyThen) {
    struct Case {
        const char* sCondition;
        const char* sOtherProgramSql;
        bool bSame;
    };
    const Case cases[] = {
        {"a poppy placed",
         "UPDATE wall SET poppy_id = 3, poppy_date = '2026-11-11' "
         "WHERE nominalroll_id = 12",
         true},
        {"the wall grown over new pages", "UPDATE wall SET poppy_date = printf('%.*c', 300, 'd')",
         true},
        {"a name changed for one as long",
         "UPDATE nominalroll SET first_name = 'Ferst2999' "
         "WHERE id = 2999",
         false},
        {"a long name changed in its overflow",
         "UPDATE nominalroll SET last_name = substr(last_name, 1, 19000) || 'y' || "
         "substr(last_name, 19002) WHERE id = 7",
         false},
        {"a row gone", "DELETE FROM nominalroll WHERE id = 1500", false},
        {"an index made on the roll", "CREATE INDEX roll_names ON nominalroll (last_name)", false},
        {"a day of the schedule changed", "UPDATE schedule SET start_display_index = 2", false},
        {"a table made", "CREATE TABLE honours (id INTEGER)", false},
        {"the user version set", "PRAGMA user_version = 7", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CTempFolder folder;
        RunSql(folder / "roll.sl3", kRoll);
        sqlite::connection conn(folder / "roll.sl3");
        const auto before = Digest(conn);
        ASSERT_TRUE(before);
        RunSql(folder / "roll.sl3", testCase.sOtherProgramSql);
        const auto after = Digest(conn);
        ASSERT_TRUE(after);
        EXPECT_EQ(*after == *before, testCase.bSame);
    }
}

TEST_F(StoredPagesTest, NothingWhenTheFileAloneCannotTell) {
    sqlite::connection conn(m_folder / "roll.sl3");
    RunSql(m_folder / "roll.sl3", "PRAGMA journal_mode = WAL");
    EXPECT_FALSE(Digest(conn));
}

} // namespace
