#include "wall/WallOrder.h"
#include "DatabaseDump.h"
#include "RollGenerator.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "WallRebuilds.h"
#include "sqlite/connection.h"
#include "wall/RollOrder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Names the paths in test messages.
void PrintTo(EWallRebuildPath ePath, std::ostream* pStream) {
    *pStream << (ePath == EWallRebuildPath::InMemory ? "in memory" : "SQL");
}

namespace {

// Takes the first change id reported for the wall, as text. The list must not be empty, since
// front() on an empty one is undefined.
std::string WallCounter(const std::string& sPath) {
    return ChangeIds(sPath, "wall").front();
}

// The ids on the wall, by display_index.
std::vector<std::string> WallIds(const std::string& sPath) {
    // quote() keeps the type visible and turns NULL into a word: the integer 12 reads as 12, the
    // text '12' keeps its quotes.
    return SelectTexts(sPath, "select quote(nominalroll_id) from wall order by display_index");
}

// What a rebuild said about itself, and what SQLite's trace of the statements it ran shows.
struct SRebuildSeen {
    EWallRebuildPath ePath;
    // True when one of the traced statements created the temporary table temproll. It is found
    // without asking the rebuild, so it can contradict ePath.
    bool bStagingTableMade;
};

// Rebuilds on a connection whose statements are recorded, then searches the recording. The list is
// declared outside the lambda because the trace callback holds a plain pointer to it while the
// rebuild runs.
SRebuildSeen RebuildWatched(const std::string& sPath) {
    std::vector<std::string> asStatement;
    EWallRebuildPath ePath = EWallRebuildPath::InMemory;
    AccessAsTheServer(sPath, [&](sqlite::connection& conn) {
        sqlite3_trace_v2(
            conn.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* pStatements, void*, void* pSql) {
                // The text is copied into a string at once, as the pointer belongs to SQLite and
                // need not outlast the callback.
                static_cast<std::vector<std::string>*>(pStatements)
                    ->push_back(static_cast<const char*>(pSql));
                return 0;
            },
            &asStatement);
        ePath = CWallOrder(conn).Rebuild();
    });
    // The search is for this exact text, capitals and spaces included. If the rebuild's statement
    // is reworded, this must change with it, or the SQL path would look like the in-memory one.
    return {ePath, std::any_of(asStatement.begin(), asStatement.end(), [](const std::string& sSql) {
                return sSql.find("CREATE TEMP TABLE temproll") != std::string::npos;
            })};
}

// A roll database from the project's schema in a temporary folder.
class WallOrderTest : public testing::Test {
protected:
    WallOrderTest() { Recreate(""); }

    // Starts again from an empty file: the statements given, then the project's schema, which
    // creates only the tables still missing, all on one connection (a text encoding chosen
    // first holds only so).
    void Recreate(const std::string& sBeforeSchema) {
        // Removing a file that does not exist is no error, so the constructor can use this for the
        // first database too.
        std::filesystem::remove(m_sPath);
        // The semicolon ends the caller's last statement, which may therefore come without one;
        // after an empty text it is merely an empty statement.
        RunSql(m_sPath, sBeforeSchema + ";\n" + ReadFile(KORVEL_SCHEMA_DIR "/roll.sql"));
    }

    // The connection lasts only for this call, so it is closed again before a test copies the file
    // or opens it for the rebuild.
    void AddGeneratedRoll(std::size_t nPeople, std::uint64_t nSeed, ERollValues eValues) {
        sqlite::connection conn(m_sPath);
        CRollGenerator(nPeople, nSeed, eValues).FillDatabase(conn);
    }

    // A copy of the database as it is now, for the reference SQL rebuild.
    std::string Copy() {
        // The same name is used on each call, so a new copy replaces the one before, and a path
        // returned earlier then leads to the new content.
        const std::string sCopy = m_folder / "reference.sl3";
        // Without overwrite_existing the second case of a loop would fail here, because the copy
        // from the first is still in the folder.
        std::filesystem::copy_file(m_sPath, sCopy,
                                   std::filesystem::copy_options::overwrite_existing);
        return sCopy;
    }

    // Rebuilds a copy of the database with the reference SQL rebuild, then the database itself with
    // the server's rebuild; returns the copy's path.
    std::string RebuildBothWays() {
        // The copy comes first: taken after RunWallOrder it would hold a wall already in order and
        // a counter already raised.
        const std::string sReference = Copy();
        RunReferenceWallRebuild(sReference);
        RunWallOrder(m_sPath);
        return sReference;
    }

    // Must stay declared before m_sPath, which is built from it; members are initialised in the
    // order of their declaration.
    CTempFolder m_folder;
    const std::string m_sPath = m_folder / "roll.sl3";
};

struct SortCase {
    const char* sName;
    // The values stand in the order id, service_id, last_name, first_name, second_name,
    // third_name.
    const char* sPeople; // values of nominalroll rows
    std::vector<std::string> asExpectedIds;
};

TEST_F(WallOrderTest, WallOrderFollowsLastNameInitialsServiceIdAndId) {
    const SortCase cases[] = {
        {"last names without regard to case",
         "(1,'s1','smith','A','',''),(2,'s2','Adams','B','',''),"
         "(3,'s3','SMITH','A','',''),(4,'s0','Smith','A','','')",
         {"2", "4", "1", "3"}},
        {"capitals fold to small letters, which lie above _ and [",
         "(1,'1','Zz','','',''),(2,'2','_x','','',''),(3,'3','[y','','',''),(4,'4','a','','','')",
         {"3", "2", "4", "1"}},
        {"only the initials of the given names count",
         "(1,'1','Brown','Zachary','',''),(2,'2','Brown','Adam','Zed',''),"
         "(3,'3','Brown','Aaron','Zoe','')",
         {"2", "3", "1"}},
        {"initials without regard to case",
         "(1,'1','Brown','b','',''),(2,'2','Brown','A','c',''),(3,'3','Brown','a','B','')",
         {"3", "2", "1"}},
        {"NULL before empty text before letters in the last name",
         "(1,'1','A','','',''),(2,'2','','','',''),(3,'3',NULL,'','','')",
         {"3", "2", "1"}},
        {"NULL before empty text before letters in the initials",
         "(1,'1','Lee','A','',''),(2,'2','Lee','',NULL,''),(3,'3','Lee',NULL,'',''),"
         "(4,'4','Lee','','','')",
         {"3", "2", "4", "1"}},
        {"service_id next, in byte order",
         "(1,'a1','Ng','J','',''),(2,'B1','Ng','j','',''),(3,'A1','Ng','J','',''),"
         "(4,NULL,'Ng','J','','')",
         {"4", "3", "2", "1"}},
        {"id last",
         "(9,'1','Ng','J','',''),(3,'1','Ng','J','',''),(5,'1','NG','j','','')",
         {"3", "5", "9"}},
        {"letters beyond ASCII by their bytes, case and all",
         "(1,'1','émile','','',''),(2,'2','Zed','','',''),(3,'3','Émile','','','')",
         {"2", "3", "1"}},
        {"the first character of a given name, not its first byte",
         "(1,'1','Roe','Ñu','',''),(2,'2','Roe','Élise','','')",
         {"2", "1"}},
        {"digits in a last name compare as text",
         "(1,'1','9','','',''),(2,'2','10','','','')",
         {"2", "1"}},
        // Past the bytes a sort record holds itself, a key's rest is stored with its length.
        {"last names that differ only far past their start, short and long",
         "(1,'1','Montgomery-Fitzwilliam-Q','','',''),(2,'2','Montgomery-Fitzwilliam-P','','',''),"
         "(3,'1',printf('%.*c', 300, 'x') || 'b','','',''),"
         "(4,'1',printf('%.*c', 300, 'x') || 'a','','',''),"
         "(5,'1',printf('%.*c', 300, 'x'),'','',''),(6,'1',printf('%.*c', 254, 'x'),'','','')",
         {"2", "1", "6", "5", "4", "3"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        RunSql(m_sPath, std::string("delete from nominalroll; insert into nominalroll values ") +
                            testCase.sPeople);
        const std::string sReference = RebuildBothWays();
        EXPECT_EQ(WallIds(m_sPath), testCase.asExpectedIds);
        EXPECT_EQ(WallIds(sReference), testCase.asExpectedIds);
    }
}

// The wall starts with people 1, 2 and 3, the roll with 1, 2 and 4. Person 3 must go together with
// poppy 103, person 4 must arrive without a poppy, and poppy 101 must follow Young from place 1 to
// place 3.
TEST_F(WallOrderTest, PoppiesStayWithTheirPeopleAndLeaveWithThem) {
    RunSql(m_sPath, "INSERT INTO nominalroll VALUES (1,'1','Young','A','',''),"
                    "(2,'2','Adams','B','',''),(4,'4','Moore','C','','');"
                    "INSERT INTO wall VALUES (1,1,101,'2024-01-01'),(2,2,NULL,NULL),"
                    "(3,3,103,'2024-03-03');");
    RunWallOrder(m_sPath);
    // quote() is needed around the poppy columns because joining NULL with || makes the whole
    // result NULL, and the rows of people without a poppy would be lost.
    EXPECT_EQ(SelectTexts(m_sPath, "SELECT nominalroll_id || '|' || display_index || '|' || "
                                   "quote(poppy_id) || '|' || quote(poppy_date) FROM wall "
                                   "ORDER BY nominalroll_id"),
              (std::vector<std::string>{"1|3|101|'2024-01-01'", "2|1|NULL|NULL", "4|2|NULL|NULL"}));
    EXPECT_EQ(WallCounter(m_sPath), "1");
}

// With nobody on the roll even the person with a poppy leaves the wall, and the rebuild still
// counts as a change.
TEST_F(WallOrderTest, EmptyRollEmptiesTheWallAndStillRaisesTheCounter) {
    RunSql(m_sPath, "INSERT INTO wall VALUES (1,1,101,'2024-01-01'),(2,2,NULL,NULL)");
    RunWallOrder(m_sPath);
    EXPECT_EQ(SelectTexts(m_sPath, "select count(*) from wall"), std::vector<std::string>{"0"});
    EXPECT_EQ(WallCounter(m_sPath), "1");
}

// The second rebuild finds the wall already in order. Whole rows are compared, so poppies must
// survive it as well, and the counter goes up although nothing moved.
TEST_F(WallOrderTest, RebuildingTwiceKeepsTheOrderAndRaisesTheCounterTwice) {
    AddGeneratedRoll(300, 7, ERollValues::Realistic);
    RunWallOrder(m_sPath);
    const auto asWallOnce = DumpTable(m_sPath, "wall");
    RunWallOrder(m_sPath);
    EXPECT_EQ(DumpTable(m_sPath, "wall"), asWallOnce);
    EXPECT_EQ(WallCounter(m_sPath), "2");
}

// The project's roll schema keeps names as text; a roll without column types keeps numbers and
// blobs as they come, so every mixture of types meets the sort.
const char* const kUntypedRoll = "CREATE TABLE nominalroll (id, service_id, last_name, "
                                 "first_name, second_name, third_name)";

struct RandomCase {
    const char* sName;
    // Run ahead of the project's schema, so a table made here takes the place of the schema's own;
    // empty for the project's tables.
    const char* sBeforeSchema;
    ERollValues eValues;
    std::size_t nPeople;
};

// No expected order is written down here: the reference rebuild of the same generated roll is the
// measure. Five rolls are tried for each case, 25 in total.
TEST_F(WallOrderTest, RandomRollsGiveWhatTheReferenceRebuildGives) {
    const RandomCase cases[] = {
        {"realistic roll", "", ERollValues::Realistic, 400},
        {"awkward values in the project's schema", "", ERollValues::Awkward, 400},
        {"awkward values in an untyped roll", kUntypedRoll, ERollValues::Awkward, 400},
        // Groups of many people whose keys agree far into their bytes.
        {"a larger realistic roll", "", ERollValues::Realistic, 10000},
        {"a larger awkward roll", "", ERollValues::Awkward, 10000},
    };
    for (const auto& testCase : cases) {
        for (std::uint64_t nSeed = 1; nSeed <= 5; ++nSeed) {
            // The seed is named in the message so that a failing roll can be generated again.
            SCOPED_TRACE(testing::Message() << testCase.sName << ", seed " << nSeed);
            Recreate(testCase.sBeforeSchema);
            AddGeneratedRoll(testCase.nPeople, nSeed, testCase.eValues);
            const std::string sReference = RebuildBothWays();
            // The dumps of both databases are compared, not just the wall's ids, so a difference
            // in poppies or counters fails too.
            EXPECT_EQ(DumpDatabase(m_sPath), DumpDatabase(sReference));
        }
    }
}

struct SchemaCase {
    const char* sName;
    std::string sBeforeSchema;
    // Run once the roll is filled, for changes that need the rows or the tables to exist already.
    std::string sAfterRoll;
    EWallRebuildPath ePath;
};

// Only the project's roll, an untyped roll and a plain index on display_index are expected to be
// rebuilt in memory; the remaining cases must take the SQL path. Whichever path is taken, the
// result has to equal the reference.
TEST_F(WallOrderTest, EachRollSchemaTakesItsPathAndGivesWhatTheReferenceRebuildGives) {
    // The cases that add WITHOUT ROWID or one more column share this list, so they differ from
    // each other in nothing else.
    const std::string kWallColumns = "nominalroll_id INTEGER PRIMARY KEY, display_index INTEGER, "
                                     "poppy_id INTEGER, poppy_date TEXT";
    // Some cases make a wrong path visible in the data. The wall's integer key stores the text
    // '0042' as 42 and the real 3.0 as 3, and the trigger adds 100 to the schedule's change_id for
    // each wall row deleted, so deleting a different number of rows changes the dump.
    const SchemaCase cases[] = {
        {"the project's roll", "", "", EWallRebuildPath::InMemory},
        {"an untyped roll", kUntypedRoll, "", EWallRebuildPath::InMemory},
        {"a plain index on display_index", "", "CREATE INDEX wall_place ON wall (display_index)",
         EWallRebuildPath::InMemory},
        {"a NULL id, which deletes nobody and gets a fresh rowid", "",
         "INSERT INTO nominalroll VALUES (NULL,'1','Smith','J','','')", EWallRebuildPath::Sql},
        {"ids as text", kUntypedRoll,
         "INSERT INTO nominalroll VALUES ('12','1','Smith','J','',''),('0042','2','Ng','A','','')",
         EWallRebuildPath::Sql},
        {"an id as a real of integer value", kUntypedRoll,
         "INSERT INTO nominalroll VALUES (3.0,'1','Smith','J','','')", EWallRebuildPath::Sql},
        {"a unique index on display_index", "",
         "CREATE UNIQUE INDEX wall_place ON wall (display_index)", EWallRebuildPath::Sql},
        {"a trigger on the wall", "",
         "CREATE TRIGGER wall_gone AFTER DELETE ON wall BEGIN UPDATE version "
         "SET change_id = change_id + 100 WHERE table_name = 'schedule'; END",
         EWallRebuildPath::Sql},
        {"a wall without rowid", "CREATE TABLE wall (" + kWallColumns + ") WITHOUT ROWID", "",
         EWallRebuildPath::Sql},
        {"a descending key, which is no rowid",
         "CREATE TABLE wall (nominalroll_id INTEGER PRIMARY KEY DESC, display_index INTEGER, "
         "poppy_id INTEGER, poppy_date TEXT)",
         "", EWallRebuildPath::Sql},
        {"a wall with a column more", "CREATE TABLE wall (" + kWallColumns + ", note DEFAULT 'x')",
         "UPDATE wall SET note = 'kept?'", EWallRebuildPath::Sql},
        {"a NOT NULL poppy_id with a default",
         "CREATE TABLE wall (nominalroll_id INTEGER PRIMARY KEY, display_index INTEGER, "
         "poppy_id INTEGER NOT NULL DEFAULT -1, poppy_date TEXT)",
         "", EWallRebuildPath::Sql},
        {"service_id compared without regard to case",
         "CREATE TABLE nominalroll (id INTEGER, service_id TEXT COLLATE NOCASE, last_name TEXT, "
         "first_name TEXT, second_name TEXT, third_name TEXT)",
         "", EWallRebuildPath::Sql},
        {"a roll that is a view", "",
         "ALTER TABLE nominalroll RENAME TO people; "
         "CREATE VIEW nominalroll AS SELECT * FROM people",
         EWallRebuildPath::Sql},
        {"a UTF-16 database", "PRAGMA encoding = 'UTF-16le'", "", EWallRebuildPath::Sql},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        Recreate(testCase.sBeforeSchema);
        AddGeneratedRoll(250, 11, ERollValues::Awkward);
        // Has to follow the filling of the roll: once nominalroll is a view, rows can no longer be
        // inserted into it.
        RunSql(m_sPath, testCase.sAfterRoll);
        // The steps of RebuildBothWays are spelled out here because the rebuild of the database
        // itself has to be traced.
        const std::string sReference = Copy();
        const SRebuildSeen seen = RebuildWatched(m_sPath);
        EXPECT_EQ(seen.ePath, testCase.ePath);
        // What the rebuild says of itself is what SQLite saw it run.
        EXPECT_EQ(seen.bStagingTableMade, testCase.ePath == EWallRebuildPath::Sql);
        RunReferenceWallRebuild(sReference);
        EXPECT_EQ(DumpDatabase(m_sPath), DumpDatabase(sReference));
    }
}

struct FailureCase {
    const char* sName;
    const char* sBreak;
    // When true, a second connection holds an exclusive transaction while the rebuild is tried.
    bool bLockedByAnotherConnection;
    const char* sExpectedMessage;
};

// The errors arise at different stages. The missing version table is noticed only after the wall
// was rewritten, so that case passes only when the finished changes are rolled back as well.
TEST_F(WallOrderTest, FailedRebuildLeavesEveryTableAsItWas) {
    const FailureCase cases[] = {
        {"no nominal roll", "DROP TABLE nominalroll", false,
         "SQL error or missing database: no such table: nominalroll"},
        {"no version table, found only after the wall was rewritten", "DROP TABLE version", false,
         "SQL error or missing database: no such table: version"},
        {"an id that is no integer", "INSERT INTO nominalroll VALUES ('x12','1','Ng','A','','')",
         false, "Data type mismatch: datatype mismatch"},
        {"a wall without poppy_date", "ALTER TABLE wall DROP COLUMN poppy_date", false,
         "SQL error or missing database: table wall has no column named poppy_date"},
        {"a database another connection holds", "", true,
         "The database file is locked: database is locked"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        Recreate("");
        AddGeneratedRoll(200, 3, ERollValues::Realistic);
        // A staging table left by an interrupted rebuild must come back with the rest.
        RunSql(m_sPath, std::string("CREATE TABLE temproll AS SELECT * FROM nominalroll LIMIT 5;") +
                            testCase.sBreak);
        // Taken before the lock is set, since an exclusive lock would keep this read out too.
        const CDatabaseDump before = DumpDatabase(m_sPath);
        std::string sMessage;
        {
            // Both connections end with this block, which also ends the open transaction; the dump
            // after it could not read the file otherwise.
            sqlite::connection other(m_sPath);
            if (testCase.bLockedByAnotherConnection) {
                other.exec("BEGIN EXCLUSIVE");
            }
            sqlite::connection conn(m_sPath);
            // Waits at most 10 milliseconds for a lock, so the locked case fails quickly.
            conn.busy_timeout(10);
            sMessage = ErrorText([&conn] { CWallOrder(conn).Rebuild(); });
        }
        EXPECT_EQ(sMessage, testCase.sExpectedMessage);
        EXPECT_EQ(DumpDatabase(m_sPath), before);
    }
}

// If the 40 people of the leftover table were sorted in with the 300 of the roll, places would run
// past 300 or have gaps.
TEST_F(WallOrderTest, LeftoverStagingTableNeitherShiftsTheWallNorStays) {
    AddGeneratedRoll(300, 5, ERollValues::Realistic);
    // Copied before temproll is created, so the reference never contains it and the dumps can
    // agree only if the rebuild removed it.
    const std::string sReference = Copy();
    RunReferenceWallRebuild(sReference);
    RunSql(m_sPath,
           "CREATE TABLE temproll (id INTEGER, service_id VARCHAR( 256 ), "
           "last_name VARCHAR( 256 ), first_name VARCHAR( 256 ), second_name VARCHAR( 256 ), "
           "third_name VARCHAR( 256 ));"
           "INSERT INTO temproll SELECT * FROM nominalroll LIMIT 40");
    RunWallOrder(m_sPath);
    EXPECT_EQ(SelectTexts(m_sPath, "select min(display_index) || '..' || max(display_index) "
                                   "from wall"),
              std::vector<std::string>{"1..300"});
    EXPECT_EQ(SelectTexts(m_sPath, "select count(*) from sqlite_schema where name = 'temproll'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(DumpDatabase(m_sPath), DumpDatabase(sReference));
}

// Read in stretches on connections of their own and sorted by several threads, a large roll
// numbers as one reader numbers it.
TEST_F(WallOrderTest, ARollReadInStretchesNumbersAsOneReaderNumbersIt) {
    struct Case {
        const char* sName;
        ERollValues eValues;
        std::string sChange;
        bool bNumbered;
    };
    const Case cases[] = {
        {"ids in order", ERollValues::Realistic, "", true},
        {"ids that descend", ERollValues::Realistic, "UPDATE nominalroll SET id = -id", true},
        {"ids that ascend within each stretch but not from one to the next", ERollValues::Realistic,
         "UPDATE nominalroll SET id = id - 200000 WHERE rowid > 100000", true},
        {"an id twice, in two stretches", ERollValues::Realistic,
         "UPDATE nominalroll SET id = 7 WHERE rowid = 100500", true},
        {"everybody of one surname, told apart from the sixth byte on", ERollValues::Realistic,
         "UPDATE nominalroll SET last_name = 'Smith'", true},
        {"a surname longer than the records' heads, told apart by the rest of the keys",
         ERollValues::Realistic, "UPDATE nominalroll SET last_name = 'Montgomery-Fitzwilliam'",
         true},
        {"a gap in the rowids, read as one stretch", ERollValues::Realistic,
         "DELETE FROM nominalroll WHERE rowid = 60000", true},
        {"awkward values", ERollValues::Awkward,
         "DELETE FROM nominalroll WHERE typeof(id) <> 'integer'", true},
        {"an id that is text in the last stretch", ERollValues::Realistic,
         "UPDATE nominalroll SET id = 'x' WHERE rowid = 140000", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        Recreate("");
        AddGeneratedRoll(150000, 3, testCase.eValues);
        RunSql(m_sPath, testCase.sChange);
        sqlite::connection conn(m_sPath);
        const auto inStretches = NumberRollInWallOrder(conn, 3);
        const auto inOne = NumberRollInWallOrder(conn, 1);
        ASSERT_EQ(inStretches.has_value(), testCase.bNumbered);
        ASSERT_EQ(inOne.has_value(), testCase.bNumbered);
        if (inStretches) {
            EXPECT_GT(inOne->aiNominalRollId.size(), 100000U);
            EXPECT_EQ(inStretches->aiNominalRollId, inOne->aiNominalRollId);
            EXPECT_EQ(inStretches->aiDisplayIndex, inOne->aiDisplayIndex);
        }
    }
}

} // namespace
