/*
 * Exercises the sqlite wrapper (connections, queries, commands, transactions, backups and error
 * texts) against real database files in temporary folders. Tests on the fixture start with a fresh
 * file whose table t holds the row (1, 'one'). SQL runs through RunSql or the wrapper object under
 * test, and results are often read back with SelectTexts, which takes the file path, so a check
 * sees what reached the file and not just what the open connection believes. Many tests loop over
 * a local table of cases, with SCOPED_TRACE naming the failing one. Inner blocks matter: they end
 * queries, guards and backups before the file is examined or closed.
 */
#include "DatabaseDump.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "sqlite/backup.h"
#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/transaction.h"

#include <boost/lexical_cast.hpp>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace {

class SqliteAccessTest : public testing::Test {
protected:
    // The member initializers have already run here, so the folder and the path are ready.
    // GoogleTest builds a new fixture object for each test, so rows added by one test never reach
    // another.
    SqliteAccessTest() {
        RunSql(m_sPath, "create table t (a, b); insert into t values (1, 'one');");
    }

    // Must stay declared above m_sPath, whose initializer uses it. Members are initialized in
    // declaration order, and swapping them would read an unconstructed folder.
    CTempFolder m_folder;
    const std::string m_sPath = m_folder / "test.sl3";
};

TEST(SqliteConnectionTest, OpeningCreatesAMissingFileButNotAMissingFolder) {
    const CTempFolder folder;
    const std::string sFile = folder / "new.sl3";
    {
        const sqlite::connection conn(sFile);
        EXPECT_TRUE(std::filesystem::exists(sFile));
    }
    try {
        const sqlite::connection conn(folder / "missing/new.sl3");
        FAIL() << "opened a file in a missing folder";
    } catch (const sqlite::sqlite_error& e) {
        // The text has two halves joined by a colon: the wrapper's description of result code 14,
        // then SQLite's own message. EXPECT_STREQ compares characters, where EXPECT_EQ on what()
        // and a literal would compare pointers.
        EXPECT_STREQ(e.what(), "Unable to open the database file: unable to open database file");
        EXPECT_EQ(e.code(), 14);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// Each case records the folder listing before opening the file read-only and compares it
// afterwards, so a leftover side file such as the -wal or -shm of WAL mode fails the test as much
// as a changed size does.
TEST(SqliteConnectionTest, AReadOnlyConnectionReadsAndNeitherCreatesNorChangesAFile) {
    struct Case {
        const char* sName;
        const char* sSetup; // empty: no database file
    };
    const Case cases[] = {
        {"no file", ""},
        {"a database with a rollback journal", "create table t (a); insert into t values (7);"},
        {"a database in WAL mode that nobody has open",
         "pragma journal_mode = wal; create table t (a); insert into t values (7);"},
        {"a name that needs escaping in a URI",
         "pragma journal_mode = wal; create table t (a); insert into t values (7);"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CTempFolder folder;
        // The case is picked by its name, so this literal must match the one in the table exactly.
        // If only one is edited, the case silently runs on test.sl3 and tests no escaping. In a
        // URI, '%', '?' and '#' have meanings of their own, so an unescaped name would point to
        // another file.
        const std::string sFile = folder / (std::string(testCase.sName) == "a name that needs "
                                                                           "escaping in a URI"
                                                ? "50% ?#&=.sl3"
                                                : "test.sl3");
        const bool bDatabase = *testCase.sSetup != '\0';
        if (bDatabase) {
            RunSql(sFile, testCase.sSetup);
        }
        // Gives one "name:size" string per entry, for instance "test.sl3:8192". An empty folder
        // gives an empty vector, which is what the case without a database must still have at the
        // end.
        const auto listing = [&folder] {
            std::vector<std::string> asEntry;
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
                asEntry.push_back(entry.path().filename().string() + ":" +
                                  std::to_string(entry.file_size()));
            }
            return asEntry;
        };
        const auto before = listing();
        const std::string sBytes = bDatabase ? ReadFile(sFile) : "";
        if (!bDatabase) {
            EXPECT_EQ(ErrorText([&] {
                          sqlite::connection(sFile, sqlite::open_mode::read_only_leaving_no_file);
                      }),
                      "Unable to open the database file: unable to open database file");
        } else {
            sqlite::connection conn(sFile, sqlite::open_mode::read_only_leaving_no_file);
            {
                // The query lives in its own block so that its statement is gone before
                // conn.close() below.
                sqlite::query q_select(conn, "select a from t");
                EXPECT_EQ(q_select.step().column<int>(0), 7);
            }
            // Only the first 33 characters are compared, which end inside the word "database". The
            // rest of the message is left unchecked here.
            EXPECT_EQ(ErrorText([&] { conn.exec("insert into t values (8);"); }).substr(0, 33),
                      "Attempt to write a readonly datab");
            // Closing comes before the comparisons because SQLite may still write or remove files
            // while a connection closes, and those effects have to be counted too.
            conn.close();
            EXPECT_EQ(ReadFile(sFile), sBytes);
        }
        EXPECT_EQ(listing(), before);
    }
}

TEST_F(SqliteAccessTest, EveryFailingCallThrowsTheCodeTextAndSqlitesMessage) {
    sqlite::connection conn(m_sPath);
    // The index is added through the path while conn is already open. SQLite notices the changed
    // schema and reloads it, so statements prepared on conn afterwards enforce the uniqueness of
    // a.
    RunSql(m_sPath, "create unique index t_a on t (a);");
    struct Case {
        const char* sCall;
        std::function<void()> call;
        std::string sWhat;
    };
    // The lambdas hold conn by reference and run later, in the loop. Both constraint cases insert
    // a = 1, which the fixture's row already uses. In the last case the "2nd parameter" is the
    // index argument of sqlite3_bind, not ?2: index 3 is asked for where the statement has two
    // parameters.
    const Case cases[] = {
        {"a query over a missing table", [&] { sqlite::query(conn, "select x from nowhere"); },
         "SQL error or missing database: no such table: nowhere"},
        {"exec of a syntax error", [&] { conn.exec("selec 1"); },
         "SQL error or missing database: near \"selec\": syntax error"},
        {"a step that breaks a constraint",
         [&] {
             // The returning clause makes the insert yield a row, so it can be run as a query, and
             // the violation surfaces in step() and not while the query is built.
             sqlite::query q_insert(conn, "insert into t values (1, 'again') returning a");
             q_insert.step();
         },
         "Abort due to constraint violation: UNIQUE constraint failed: t.a"},
        {"a command that breaks a constraint",
         [&] {
             sqlite::command insert(conn, "insert into t values (?1, 'again')");
             insert.bind(1, std::int64_t{1});
             insert.execute();
         },
         "Abort due to constraint violation: UNIQUE constraint failed: t.a"},
        {"a value bound to a parameter that is not there",
         [&] { sqlite::command(conn, "insert into t values (?1, ?2)").bind_text(3, "x"); },
         "2nd parameter to sqlite3_bind out of range: column index out of range"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCall);
        EXPECT_EQ(ErrorText(testCase.call), testCase.sWhat);
    }
}

TEST_F(SqliteAccessTest, ColumnsReadAsIntAndAsText) {
    struct Case {
        const char* sValue;      // an SQL expression
        std::optional<int> iInt; // nullopt: reading it as int throws boost::bad_lexical_cast
        std::string sText;
    };
    // Reading as int accepts only text that is a whole int. 2147483647 is the largest one, so
    // 2147483648 throws, as do the fraction 2.5 and the leading space of ' 12'. NULL reads as 0
    // while an empty string throws, so the two differ as int though both read as "" in text. The
    // blob 41 00 42 43 reads as "A" because text stops at the first zero byte.
    const Case cases[] = {
        {"NULL", 0, ""},
        {"12", 12, "12"},
        {"'12'", 12, "12"},
        {"-7", -7, "-7"},
        {"2147483647", 2147483647, "2147483647"},
        {"2147483648", std::nullopt, "2147483648"},
        {"2.5", std::nullopt, "2.5"},
        {"'abc'", std::nullopt, "abc"},
        {"''", std::nullopt, ""},
        {"' 12'", std::nullopt, " 12"},
        {"'Gedenkstätte'", std::nullopt, "Gedenkstätte"},
        {"x'41004243'", std::nullopt, "A"},
    };
    sqlite::connection conn(m_sPath);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sValue);
        sqlite::query q_select(conn, std::string("select ") + testCase.sValue);
        const sqlite::row pRow = *q_select.begin();
        ASSERT_TRUE(pRow);
        EXPECT_EQ(pRow.column<std::string>(0), testCase.sText);
        if (testCase.iInt) {
            EXPECT_EQ(pRow.column<int>(0), *testCase.iInt);
        } else {
            EXPECT_THROW(pRow.column<int>(0), boost::bad_lexical_cast);
        }
    }
}

TEST_F(SqliteAccessTest, ColumnsReadWithTheirOwnTypes) {
    using sqlite::datatype;
    struct Case {
        const char* sValue; // an SQL expression
        datatype eType;
        std::string sValueRead; // the integer, real or bytes read with the accessor of the type
    };
    // Strings with a zero byte are built with an explicit length, since the constructor from a
    // plain literal would stop at the zero: "A\0b" with length 3 keeps all three bytes. The two
    // large integers are the limits of a 64-bit signed value.
    const Case cases[] = {
        {"NULL", datatype::null, ""},
        {"9223372036854775807", datatype::integer, "9223372036854775807"},
        {"-9223372036854775808", datatype::integer, "-9223372036854775808"},
        {"'12'", datatype::text, "12"},
        {"2.5", datatype::real, "2.5"},
        {"-0.125", datatype::real, "-0.125"},
        {"'Ødegård'", datatype::text, "Ødegård"},
        {"''", datatype::text, ""},
        {"'A' || char(0) || 'b'", datatype::text, std::string("A\0b", 3)},
        {"x'00FF'", datatype::blob, std::string("\0\xFF", 2)},
        {"x''", datatype::blob, ""},
    };
    sqlite::connection conn(m_sPath);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sValue);
        sqlite::query q_select(conn, std::string("select ") + testCase.sValue);
        const sqlite::row pRow = *q_select.begin();
        // The type is asked for before any value is read, because SQLite leaves the reported type
        // undefined once a read has converted the value. The assertion also guards the switch,
        // which selects the accessor by the expected type.
        ASSERT_EQ(pRow.column_type(0), testCase.eType);
        switch (testCase.eType) {
        case datatype::integer:
            EXPECT_EQ(std::to_string(pRow.column_int64(0)), testCase.sValueRead);
            break;
        case datatype::real:
            // The sample values 2.5 and -0.125 are exact in binary, so they print in their short
            // form. A value such as 0.1 would come out with a long tail of digits and not match.
            EXPECT_EQ(boost::lexical_cast<std::string>(pRow.column_double(0)), testCase.sValueRead);
            break;
        // Text, blob and NULL all arrive here. Their bytes are compared with embedded zeros
        // included, and NULL gives an empty string.
        default:
            EXPECT_EQ(pRow.column_bytes(0), testCase.sValueRead);
        }
    }
}

TEST_F(SqliteAccessTest, CommandsStoreTheValuesBoundWithTheirTypes) {
    struct Case {
        const char* sName;
        std::function<void(sqlite::command&)> bind;
        const char* sStored; // quote() of what was stored
    };
    // The integer is -(2^53 + 1), which a double cannot hold: a detour through floating point
    // would store -9007199254740992. The SQL function quote() shows the storage class along with
    // the value, so '' , X'' and NULL cannot be confused.
    const Case cases[] = {
        {"NULL", [](sqlite::command& cmd) { cmd.bind_null(1); }, "NULL"},
        {"integer", [](sqlite::command& cmd) { cmd.bind(1, std::int64_t{-9007199254740993}); },
         "-9007199254740993"},
        {"real", [](sqlite::command& cmd) { cmd.bind(1, 2.5); }, "2.5"},
        {"text", [](sqlite::command& cmd) { cmd.bind_text(1, "Ødegård"); }, "'Ødegård'"},
        {"empty text, not NULL", [](sqlite::command& cmd) { cmd.bind_text(1, {}); }, "''"},
        {"blob", [](sqlite::command& cmd) { cmd.bind_blob(1, std::string("\0\xFF", 2)); },
         "X'00FF'"},
        {"empty blob, not NULL", [](sqlite::command& cmd) { cmd.bind_blob(1, {}); }, "X''"},
    };
    // The column has no declared type, so SQLite applies no conversion and keeps each value in the
    // type it was bound with.
    RunSql(m_sPath, "create table v (value);");
    sqlite::connection conn(m_sPath);
    // One command serves all the cases. SQLite refuses to bind to a statement that is still
    // running, so execute() has to leave it ready for the next bind.
    sqlite::command insert(conn, "insert into v values (?1)");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // Emptying the table first leaves exactly one row for the check, which expects a single
        // element.
        conn.exec("delete from v;");
        testCase.bind(insert);
        insert.execute();
        EXPECT_EQ(SelectTexts(m_sPath, "select quote(value) from v"),
                  std::vector<std::string>{testCase.sStored});
    }
}

TEST_F(SqliteAccessTest, ACommandRunsAgainAfterAFailedRun) {
    RunSql(m_sPath, "create unique index t_a on t (a);");
    sqlite::connection conn(m_sPath);
    sqlite::command insert(conn, "insert into t values (?1, 'new')");
    insert.bind(1, std::int64_t{1});
    EXPECT_EQ(ErrorText([&] { insert.execute(); }),
              "Abort due to constraint violation: UNIQUE constraint failed: t.a");
    // Binding again works only if the failed execute() above also reset the statement before
    // throwing. The final check then finds the old row and the new one, "1one" and "2new", and no
    // trace of the failed insert.
    insert.bind(1, std::int64_t{2});
    insert.execute();
    EXPECT_EQ(SelectTexts(m_sPath, "select a || b from t order by a"),
              (std::vector<std::string>{"1one", "2new"}));
}

TEST_F(SqliteAccessTest, AQueryKeepsItsBoundValuesEachTimeItRunsUntilNewOnesAreBound) {
    RunSql(m_sPath, "insert into t values (2, 'two'), (3, 'it''s; drop table t');");
    sqlite::connection conn(m_sPath);
    sqlite::query q_select(conn, "select a from t where b = ?1 or a = ?2 order by a");
    // Walks the query from its start on each call and collects column a. Nothing is bound here, so
    // the result depends on the values left from earlier binds.
    const auto rows = [&] {
        std::vector<std::int64_t> aRow;
        for (const sqlite::row pRow : q_select) {
            aRow.push_back(pRow.column_int64(0));
        }
        return aRow;
    };
    q_select.bind_text(1, "it's; drop table t");
    // Comparing with NULL is never true in SQL, so a = ?2 matches nothing and only row 3 is found,
    // through its text. The apostrophe and the semicolon in that text are data, not SQL, because
    // they are bound.
    q_select.bind_null(2);
    EXPECT_EQ(rows(), std::vector<std::int64_t>{3});
    EXPECT_EQ(rows(), std::vector<std::int64_t>{3});
    // Only ?2 changes. Row 3 still appearing next to row 1 shows that the text bound to ?1
    // outlived two complete runs and this new bind.
    q_select.bind(2, std::int64_t{1});
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(SqliteAccessTest, ATransactionKeepsItsWorkOnlyWhenCommitted) {
    struct Case {
        const char* sName;
        bool bCommit;
        const char* sRows;
    };
    const Case cases[] = {{"committed", true, "1,2"}, {"left without commit", false, "1"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // Removes the row that the committed case leaves behind, so that the second case also
        // starts from the single row 1.
        RunSql(m_sPath, "delete from t where a > 1;");
        sqlite::connection conn(m_sPath);
        {
            // The guard ends with this block, before the rows are counted. Without commit() its
            // destructor undoes the insert, giving "1" and not "1,2". It must not outlive conn,
            // which is why it is declared after it.
            sqlite::transaction guard(conn);
            conn.exec("insert into t values (2, 'two');");
            if (testCase.bCommit) {
                guard.commit();
            }
        }
        EXPECT_EQ(SelectTexts(m_sPath, "select group_concat(a) from t"),
                  std::vector<std::string>{testCase.sRows});
    }
}

TEST_F(SqliteAccessTest, ATransactionWaitsForTheLockOnlyAsLongAsTheBusyTimeout) {
    sqlite::connection conn(m_sPath);
    conn.busy_timeout(10);
    sqlite::connection other(m_sPath);
    {
        // A reader in the middle of its rows lets a transaction begin but not commit.
        sqlite::query q_reading(other, "select a from t");
        // A single step stops on the first row without finishing the query, which keeps the shared
        // lock of the other connection in place. Reading to the end would release it and let the
        // commit through.
        ASSERT_TRUE(q_reading.step());
        EXPECT_EQ(ErrorText([&] {
                      sqlite::transaction guard(conn);
                      conn.exec("insert into t values (2, 'two');");
                      guard.commit();
                  }),
                  "The database file is locked: database is locked");
    }
    // The reader's query ended with the block above. Now the exclusive lock keeps conn from even
    // beginning, so the error comes from the constructor of the transaction, with no statement run
    // inside it.
    other.exec("BEGIN EXCLUSIVE;");
    EXPECT_EQ(ErrorText([&] { sqlite::transaction guard(conn); }),
              "The database file is locked: database is locked");
    // The lock must go before the table can be read again. Finding just "1" then shows that the
    // insert whose commit failed was rolled back.
    other.exec("ROLLBACK;");
    EXPECT_EQ(SelectTexts(m_sPath, "select group_concat(a) from t"), std::vector<std::string>{"1"});
}

TEST_F(SqliteAccessTest, ColumnCollationIsWhatTheSchemaDeclares) {
    struct Case {
        const char* sTable;
        const char* sColumn;
        std::optional<std::string> collation;
    };
    // Table and column names match regardless of case, and the collation comes back as spelled in
    // the schema, so "rtrim" stays in lower case. A column without a collate clause reports
    // BINARY. A view, an unknown column and an unknown table give nullopt and not an exception.
    const Case cases[] = {
        {"roll", "plain", "BINARY"},          {"roll", "folded", "NOCASE"},
        {"roll", "trimmed", "rtrim"},         {"ROLL", "FOLDED", "NOCASE"},
        {"roll_view", "plain", std::nullopt}, {"roll", "missing", std::nullopt},
        {"missing", "plain", std::nullopt},
    };
    RunSql(m_sPath, "create table roll (plain text, folded text COLLATE NOCASE, trimmed collate "
                    "rtrim); create view roll_view as select plain from roll;");
    sqlite::connection conn(m_sPath);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.sTable) + "." + testCase.sColumn);
        EXPECT_EQ(conn.column_collation(testCase.sTable, testCase.sColumn), testCase.collation);
    }
}

TEST_F(SqliteAccessTest, TheMaximumOfAnEmptyTableIsOneRowReadingZero) {
    RunSql(m_sPath, "create table wall (display_index);");
    sqlite::connection conn(m_sPath);
    // An aggregate without group by yields one row even over no rows. Its value is NULL, which
    // column<int> reads as 0, so an empty table cannot be told from one whose maximum is 0.
    sqlite::query q_select(conn, "select max(display_index) from wall");
    std::vector<int> aiValue;
    for (const sqlite::row pRow : q_select) {
        aiValue.push_back(pRow.column<int>(0));
    }
    EXPECT_EQ(aiValue, std::vector<int>{0});
}

TEST_F(SqliteAccessTest, ExecRunsEveryStatementUpToTheFirstThatFails) {
    sqlite::connection conn(m_sPath);
    EXPECT_EQ(ErrorText([&] {
                  conn.exec("insert into t values (2, 'two'); insert into t values (3, 'three'); "
                            "insert into nowhere values (4); insert into t values (5, 'five');");
              }),
              "SQL error or missing database: no such table: nowhere");
    // There is no surrounding transaction, so the two inserts before the failing statement were
    // committed one by one and remain. The insert of 5 after it never ran.
    EXPECT_EQ(SelectTexts(m_sPath, "select a from t"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SqliteAccessTest, AQueryRunsOnlyTheFirstStatementOfItsText) {
    sqlite::connection conn(m_sPath);
    {
        // The text after the first semicolon is ignored without an error, so the delete has no
        // effect and the row is still there at the end.
        sqlite::query q_select(conn, "select b from t; delete from t;");
        std::vector<std::string> asValue;
        for (const sqlite::row pRow : q_select) {
            asValue.push_back(pRow.column<std::string>(0));
        }
        EXPECT_EQ(asValue, std::vector<std::string>{"one"});
    }
    EXPECT_EQ(SelectTexts(m_sPath, "select b from t"), std::vector<std::string>{"one"});
}

TEST_F(SqliteAccessTest, EveryWalkRunsTheQueryAgainNumberingRowsFromZero) {
    RunSql(m_sPath, "insert into t values (2, 'two'); insert into t values (3, 'three');");
    sqlite::connection conn(m_sPath);
    sqlite::query q_select(conn, "select a from t order by a");
    for (int iWalk = 0; iWalk < 2; ++iWalk) {
        SCOPED_TRACE(iWalk);
        std::vector<std::string> asRow;
        for (const sqlite::row pRow : q_select) {
            // Joins the row number and the value, so "0:1" is the first row with a = 1. The second
            // walk must give the same strings, which fails if the number kept counting on from the
            // first.
            asRow.push_back(std::to_string(pRow.row_number()) + ":" + pRow.column<std::string>(0));
        }
        EXPECT_EQ(asRow, (std::vector<std::string>{"0:1", "1:2", "2:3"}));
    }
}

TEST_F(SqliteAccessTest, AQueryWithoutRowsBeginsAtItsEnd) {
    sqlite::connection conn(m_sPath);
    sqlite::query q_select(conn, "select a from t where a > 100");
    EXPECT_TRUE(q_select.begin() == q_select.end());
    // begin() has already run the query to its end, and a further step() still answers false and
    // does not throw.
    EXPECT_FALSE(q_select.step());
}

TEST_F(SqliteAccessTest, ARowKeptAfterItsQuerySteppedOnShowsTheNewerRow) {
    RunSql(m_sPath, "insert into t values (2, 'two');");
    sqlite::connection conn(m_sPath);
    sqlite::query q_select(conn, "select b from t order by a");
    auto it = q_select.begin();
    // The row is a view of the query's current position, not a copy of its values. After the ++it
    // below it reads "two", though it was taken on "one". Callers who need a value later must copy
    // it out first.
    const sqlite::row pFirst = *it;
    ++it;
    EXPECT_EQ(pFirst.column<std::string>(0), "two");
    // Both rows now read the same data and still compare unequal, so equality does not go by
    // column values.
    EXPECT_FALSE(pFirst == *it);
    ++it;
    EXPECT_TRUE(it == q_select.end());
}

TEST_F(SqliteAccessTest, ClosingRollsBackAnUnfinishedTransactionAndASecondCloseDoesNothing) {
    sqlite::connection conn(m_sPath);
    // The deletion is pending when close() runs. SQLite rolls back an open transaction as the
    // connection closes, so the row "one" survives.
    conn.exec("BEGIN; delete from t;");
    conn.close();
    conn.close();
    EXPECT_EQ(SelectTexts(m_sPath, "select b from t"), std::vector<std::string>{"one"});
}

TEST_F(SqliteAccessTest, AReadOnlyConnectionReadsButNeitherWritesNorCreates) {
    sqlite::connection conn(m_sPath, sqlite::open_mode::read_only);
    EXPECT_EQ(SelectTexts(m_sPath, "select b from t"), std::vector<std::string>{"one"});
    EXPECT_EQ(ErrorText([&] { conn.exec("delete from t"); }),
              "Attempt to write a readonly database: attempt to write a readonly database");
    // The connection is an unnamed temporary whose constructor is expected to throw. The check
    // after it confirms that no empty file was left behind.
    EXPECT_EQ(ErrorText([&] {
                  sqlite::connection(m_folder / "missing.sl3", sqlite::open_mode::read_only);
              }),
              "Unable to open the database file: unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing.sl3"));
}

TEST_F(SqliteAccessTest, ABackupCopiesTheWholeDatabaseOverAnotherInOneStepOrInSeveral) {
    // 2000 rows of 100 bytes make at least 200,000 bytes. Even with SQLite's largest page of
    // 65,536 bytes that fills several pages, so copying one page per step needs more than one
    // step.
    RunSql(m_sPath, "create table big (v); with recursive n(i) as (select 1 union all select i + 1 "
                    "from n where i < 2000) insert into big select randomblob(100) from n;");
    // A negative count copies all the remaining pages in one step. The count is also part of the
    // file name, so each pass has its own destination.
    for (const int iPages : {-1, 1}) {
        SCOPED_TRACE(iPages);
        const std::string sCopy = m_folder / ("copy" + std::to_string(iPages) + ".sl3");
        RunSql(sCopy, "create table gone (x); insert into gone values (1);");
        {
            sqlite::connection source(m_sPath, sqlite::open_mode::read_only);
            sqlite::connection destination(sCopy);
            sqlite::backup copy(destination, source);
            // Starts at 1 because the loop body counts only steps that returned false, while the
            // last one, which returns true, ends the loop. With -1 the count stays 1 and both
            // sides of the check below are false.
            int iSteps = 1;
            while (!copy.step(iPages)) {
                ++iSteps;
            }
            EXPECT_EQ(iSteps > 1, iPages > 0);
        }
        // The destination's own table is gone with the rest of what it held.
        EXPECT_EQ(DumpDatabase(sCopy), DumpDatabase(m_sPath));
    }
}

TEST_F(SqliteAccessTest, ABackupThatCannotStartOrGoOnThrowsAndLeavesTheDestinationAsItWas) {
    const std::string sCopy = m_folder / "copy.sl3";
    RunSql(sCopy, "create table kept (x); insert into kept values (1);");
    sqlite::connection source(m_sPath);
    sqlite::connection destination(sCopy);
    // BEGIN alone takes no lock. The select opens a read transaction on the destination, and
    // SQLite refuses to start a backup into a connection that has one. The COMMIT below ends it.
    destination.exec("BEGIN; SELECT * FROM kept;");
    EXPECT_EQ(ErrorText([&] { sqlite::backup copy(destination, source); }),
              "SQL error or missing database: destination database is in use");
    destination.exec("COMMIT");

    // Another connection reads the destination past the busy time-out.
    destination.busy_timeout(50);
    sqlite::connection reader(sCopy);
    reader.exec("BEGIN; SELECT * FROM kept;");
    // Starting the backup succeeds in spite of the reader. The conflict shows only in step(),
    // which has to write to the destination and gives up after 50 milliseconds.
    sqlite::backup copy(destination, source);
    EXPECT_EQ(ErrorText([&] { copy.step(); }), "The database file is locked: database is locked");
    // The copy is over.
    EXPECT_THROW(copy.step(), std::logic_error);
    reader.exec("COMMIT");
    EXPECT_EQ(SelectTexts(sCopy, "select x from kept"), std::vector<std::string>{"1"});
}

TEST(SqliteErrorTest, CodeTextDescribesThePrimaryResultCodesOnly) {
    struct Case {
        int iCode;
        const char* sText; // null: std::range_error "bad sqlite error code"
    };
    // 27 and 99 lie inside the gap between 26 and 100, and 102 is just past the last code. 261 is
    // 256 + 5: its low byte is the valid code 5, so the exception shows that extended codes are
    // not reduced to their primary one.
    const Case cases[] = {
        {0, "Successful result"},
        {1, "SQL error or missing database"},
        {5, "The database file is locked"},
        {14, "Unable to open the database file"},
        {26, "File opened that is not a database file"},
        {100, "sqlite3_step() has another row ready"},
        {101, "sqlite3_step() has finished executing"},
        {-1, nullptr},
        {27, nullptr},
        {99, nullptr},
        {102, nullptr},
        {261, nullptr}, // an extended code: busy while recovering
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.iCode);
        if (testCase.sText != nullptr) {
            EXPECT_EQ(sqlite::sqlite_error::code_text(testCase.iCode), testCase.sText);
            continue;
        }
        try {
            sqlite::sqlite_error::code_text(testCase.iCode);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining codes,
            // where FAIL would leave the test.
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad sqlite error code");
        }
    }
}

} // namespace
