/*
 * Runs connections, queries, rows and sqlite_error against real database files in temporary
 * folders. Most tests start from a table t with the single row (1, 'one'), and set it up or read
 * it back by path through RunSql and SelectTexts, not through the connection under test. A
 * connection feeds a query, the query's iterator steps it, and a row reads the columns of the step
 * it stands on. Failures of the database surface as sqlite_error with SQLite's own message, failed
 * conversions of a column as boost::bad_lexical_cast.
 */
#include "SqlFixture.h"
#include "TempFolder.h"
#include "connection.h"
#include "query.h"
#include "sqlite_error.h"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace {

class SqliteAccessTest : public testing::Test {
protected:
    SqliteAccessTest() {
        RunSql(m_sPath, "create table t (a, b); insert into t values (1, 'one');");
    }

    CTempFolder m_folder;
    // Built from m_folder, which therefore has to be declared first. Both are ready before the
    // constructor's body creates the table.
    const std::string m_sPath = m_folder / "test.sl3";
};

// The message of the sqlite_error the call throws, or a note that it threw none.
template <class Call> std::string ErrorText(Call call) {
    // Another type of exception passes through and fails the test by itself. The fallback text
    // matches none of the expected messages, so a call that throws nothing shows up as a plain
    // mismatch.
    try {
        call();
    } catch (const sqlite::sqlite_error& e) {
        return e.what();
    }
    return "no sqlite_error";
}

TEST(SqliteConnectionTest, OpeningCreatesAMissingFileButNotAMissingFolder) {
    const CTempFolder folder;
    const std::string sFile = folder / "new.sl3";
    {
        const sqlite::connection conn(sFile);
        // Checked while the connection is still open: the file has to be there once the
        // constructor returns, not just after closing.
        EXPECT_TRUE(std::filesystem::exists(sFile));
    }
    try {
        const sqlite::connection conn(folder / "missing/new.sl3");
        FAIL() << "opened a file in a missing folder";
    } catch (const sqlite::sqlite_error& e) {
        // The text has two halves joined by a colon: the wrapper's text for code 14, then the
        // message SQLite gives for the failure.
        EXPECT_STREQ(e.what(), "Unable to open the database file: unable to open database file");
        EXPECT_EQ(e.code(), 14);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(SqliteAccessTest, EveryFailingCallThrowsTheCodeTextAndSqlitesMessage) {
    sqlite::connection conn(m_sPath);
    // The index makes a second row with a = 1 illegal, which the last case relies on. It is added
    // by path after conn was opened, so conn has to notice the changed schema by itself.
    RunSql(m_sPath, "create unique index t_a on t (a);");
    struct Case {
        const char* sCall;
        std::function<void()> call;
        std::string sWhat;
    };
    const Case cases[] = {
        {"a query over a missing table", [&] { sqlite::query(conn, "select x from nowhere"); },
         "SQL error or missing database: no such table: nowhere"},
        {"exec of a syntax error", [&] { conn.exec("selec 1"); },
         "SQL error or missing database: near \"selec\": syntax error"},
        {"a step that breaks a constraint",
         [&] {
             // Preparing this insert succeeds, because a constraint is checked when the statement
             // runs. The error therefore comes from step(), whereas the missing table above
             // already fails in the query's constructor.
             sqlite::query q_insert(conn, "insert into t values (1, 'again') returning a");
             q_insert.step();
         },
         "Abort due to constraint violation: UNIQUE constraint failed: t.a"},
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
    // NULL and '' both read as empty text, but as int NULL gives 0 while '' throws. 2147483647 is
    // the largest 32-bit int and one more no longer converts. A leading blank or a fraction is
    // refused rather than skipped or cut off, and the text of a blob ends at its first zero byte.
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
        // A select without a table yields exactly one row, so begin() stands on it without a check
        // against end().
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

TEST_F(SqliteAccessTest, TheMaximumOfAnEmptyTableIsOneRowReadingZero) {
    RunSql(m_sPath, "create table wall (display_index);");
    sqlite::connection conn(m_sPath);
    // An aggregate over no rows still returns one row, holding NULL, which reads as 0. The
    // comparison with {0} checks both the number of rows and the value.
    sqlite::query q_select(conn, "select max(display_index) from wall");
    std::vector<int> aiValue;
    for (const sqlite::row pRow : q_select) {
        aiValue.push_back(pRow.column<int>(0));
    }
    EXPECT_EQ(aiValue, std::vector<int>{0});
}

TEST_F(SqliteAccessTest, ExecRunsEveryStatementUpToTheFirstThatFails) {
    sqlite::connection conn(m_sPath);
    // Outside a transaction each insert is committed by itself, so rows 2 and 3 stay although the
    // third statement fails. The insert of 5 is never reached.
    EXPECT_EQ(ErrorText([&] {
                  conn.exec("insert into t values (2, 'two'); insert into t values (3, 'three'); "
                            "insert into nowhere values (4); insert into t values (5, 'five');");
              }),
              "SQL error or missing database: no such table: nowhere");
    EXPECT_EQ(SelectTexts(m_sPath, "select a from t"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SqliteAccessTest, AQueryRunsOnlyTheFirstStatementOfItsText) {
    sqlite::connection conn(m_sPath);
    {
        // The text after the first semicolon is dropped without an error. The query ends with this
        // block, before the table is read back to show that the delete did not run.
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
    // The second walk has to reset the statement and the row count. Without the first it would
    // find no rows or carry on from the end, and without the second it would begin with \"3:1\"
    // instead of \"0:1\".
    for (int iWalk = 0; iWalk < 2; ++iWalk) {
        SCOPED_TRACE(iWalk);
        std::vector<std::string> asRow;
        for (const sqlite::row pRow : q_select) {
            asRow.push_back(std::to_string(pRow.row_number()) + ":" + pRow.column<std::string>(0));
        }
        EXPECT_EQ(asRow, (std::vector<std::string>{"0:1", "1:2", "2:3"}));
    }
}

TEST_F(SqliteAccessTest, AQueryWithoutRowsBeginsAtItsEnd) {
    sqlite::connection conn(m_sPath);
    sqlite::query q_select(conn, "select a from t where a > 100");
    EXPECT_TRUE(q_select.begin() == q_select.end());
    // Stepping again after begin() found nothing still reports no row rather than throwing.
    EXPECT_FALSE(q_select.step());
}

TEST_F(SqliteAccessTest, ARowKeptAfterItsQuerySteppedOnShowsTheNewerRow) {
    RunSql(m_sPath, "insert into t values (2, 'two');");
    sqlite::connection conn(m_sPath);
    sqlite::query q_select(conn, "select b from t order by a");
    auto it = q_select.begin();
    // A row holds no copy of its columns but reads them from the statement. After the next step
    // pFirst reads \"two\", yet it still compares unequal to the current row. Callers that need a
    // value later must read it before moving the iterator.
    const sqlite::row pFirst = *it;
    ++it;
    EXPECT_EQ(pFirst.column<std::string>(0), "two");
    EXPECT_FALSE(pFirst == *it);
    ++it;
    EXPECT_TRUE(it == q_select.end());
}

TEST_F(SqliteAccessTest, ClosingRollsBackAnUnfinishedTransactionAndASecondCloseDoesNothing) {
    sqlite::connection conn(m_sPath);
    // The delete is left without a COMMIT, so closing has to discard it and the row 'one' must
    // survive.
    conn.exec("BEGIN; delete from t;");
    conn.close();
    conn.close();
    EXPECT_EQ(SelectTexts(m_sPath, "select b from t"), std::vector<std::string>{"one"});
}

TEST(SqliteErrorTest, CodeTextDescribesThePrimaryResultCodesOnly) {
    struct Case {
        int iCode;
        const char* sText; // null: std::range_error "bad sqlite error code"
    };
    // The values sit on both edges of the accepted codes: 26 and 27, then 99 to 102. 261 is 5 +
    // 256, so its low byte is the code for a locked file, but it is refused and not reduced to 5.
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
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad sqlite error code");
        }
    }
}

} // namespace
