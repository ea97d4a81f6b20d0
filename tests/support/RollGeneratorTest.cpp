/*
 * Checks the roll generator by what it puts out. Each test builds one or more rolls in the
 * fixture's own folder, as CSV files or, through FilledRoll, as databases, and then compares whole
 * files and dumps or counts rows with SQL. The seeds are fixed, so a count that meets its limit
 * once does not miss it later by chance.
 */
#include "RollGenerator.h"
#include "DatabaseDump.h"
#include "DatabaseFolder.h"
#include "LogCapture.h"
#include "SqlFixture.h"
#include "database/Database.h"
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <QByteArrayView>

#include <string>

namespace {

class RollGeneratorTest : public testing::Test {
protected:
    // A roll database from the project's schema, after the statements given, filled by the
    // generator.
    std::string FilledRoll(const std::string& sFile, const CRollGenerator& generator,
                           const std::string& sBeforeSchema = "") {
        // Runs before AddRoll, so a table made here is already in the file when the project's
        // schema comes to it. The awkward roll gets its untyped nominalroll this way.
        RunSql(m_folder.RollPath(sFile), sBeforeSchema);
        sqlite::connection conn(m_folder.AddRoll(sFile));
        generator.FillDatabase(conn);
        return m_folder.RollPath(sFile);
    }

    // The text goes straight after "from", so it may be a table with a condition, as in "wall
    // where poppy_id is not null", or a subquery in brackets.
    long long Count(const std::string& sPath, const std::string& sWhere) {
        return std::stoll(SelectTexts(sPath, "select count(*) from " + sWhere).front());
    }

    CDatabaseFolder m_folder;
};

TEST_F(RollGeneratorTest, TheSameSeedGivesTheSameRoll) {
    const std::string sCsvA = m_folder.RollPath("a.csv");
    const std::string sCsvB = m_folder.RollPath("b.csv");
    const std::string sCsvC = m_folder.RollPath("c.csv");
    CRollGenerator(2000, 42).WriteCsv(sCsvA);
    CRollGenerator(2000, 42).WriteCsv(sCsvB);
    CRollGenerator(2000, 43).WriteCsv(sCsvC);
    EXPECT_EQ(ReadFile(sCsvA), ReadFile(sCsvB));
    EXPECT_TRUE(QByteArrayView(ReadFile(sCsvA)).isValidUtf8()); // initials beyond ASCII whole
    EXPECT_NE(ReadFile(sCsvA), ReadFile(sCsvC));
    // Whole databases are compared here, because a CSV file holds neither the wall nor the
    // difference between NULL and empty text.
    EXPECT_EQ(DumpDatabase(FilledRoll("a.sl3", CRollGenerator(500, 42, ERollValues::Awkward))),
              DumpDatabase(FilledRoll("b.sl3", CRollGenerator(500, 42, ERollValues::Awkward))));
}

// The CSV file goes through the server's own import; the roll that arrives is the one the
// generator writes into a database directly.
TEST_F(RollGeneratorTest, ItsCsvFileImportedByTheServerIsTheRollItFillsIn) {
    const CRollGenerator generator(2000, 5);
    const std::string sCsv = m_folder.RollPath("nominalroll.csv");
    generator.WriteCsv(sCsv);
    m_folder.AddRoll("imported.sl3");
    const CLogCapture log;
    const CDatabase database("/usr/bin/sqlite3", m_folder.Path());
    const std::string sColumns = "id,service_id,last_name,first_name,second_name,third_name";
    // Without a successful import the comparison below would say nothing, so a failure ends the
    // test here.
    ASSERT_TRUE(database.ImportCsvFile(sCsv, "imported.sl3", "nominalroll", sColumns, sColumns));
    // Only nominalroll is compared, as the CSV file carries no wall rows.
    EXPECT_EQ(DumpTable(m_folder.RollPath("imported.sl3"), "nominalroll"),
              DumpTable(FilledRoll("filled.sl3", generator), "nominalroll"));
}

TEST_F(RollGeneratorTest, ARealisticRollLooksLikeARealOne) {
    const std::string sRoll = FilledRoll("roll.sl3", CRollGenerator(5000, 9));
    EXPECT_EQ(Count(sRoll, "(select distinct id from nominalroll)"), 5000);
    // Fewer than 500 surnames for 5000 people means that more than ten people on average share
    // one.
    EXPECT_LT(Count(sRoll, "(select distinct last_name from nominalroll)"), 500);
    // Groups surnames that differ only in the case of ASCII letters: "Smith" and "SMITH" make one
    // group with two spellings, and at least one such group must exist.
    EXPECT_GT(Count(sRoll, "(select 1 from nominalroll group by last_name collate nocase "
                           "having count(distinct last_name) > 1)"),
              0);
    // One, two and three given names, then initials. Each must hold for more than 250 people, a
    // twentieth of the roll; an empty first_name also meets the last condition.
    for (const char* sGivenNames : {"second_name = ''", "second_name <> '' and third_name = ''",
                                    "third_name <> ''", "length(first_name) <= 2"}) {
        SCOPED_TRACE(sGivenNames);
        EXPECT_GT(Count(sRoll, std::string("nominalroll where ") + sGivenNames), 250);
    }
    EXPECT_NEAR(Count(sRoll, "wall where poppy_id is not null"), 500, 100);
    // The roll's ids end at 5000, so a wall row above that belongs to someone who has left. The
    // count is exact and must change with the generator.
    EXPECT_EQ(Count(sRoll, "wall where nominalroll_id > 5000"), 101);
    // People on the roll without a wall row are the new ones: 4900 such wall rows would leave 100
    // of them.
    EXPECT_GT(5000 - Count(sRoll, "wall where nominalroll_id <= 5000"), 50);
}

TEST_F(RollGeneratorTest, AnAwkwardRollHoldsEveryKindOfValue) {
    // Columns without a type keep each value as it was bound. In a VARCHAR column SQLite would
    // turn integers and reals into text, and the typeof checks below would find none.
    const std::string sRoll =
        FilledRoll("roll.sl3", CRollGenerator(2000, 9, ERollValues::Awkward),
                   "create table nominalroll (id, service_id, last_name, first_name, "
                   "second_name, third_name);");
    // Rows less distinct ids gives the surplus from duplicates: 2000 rows with 1890 different ids
    // would give 110.
    EXPECT_GT(Count(sRoll, "nominalroll") - Count(sRoll, "(select distinct id from nominalroll)"),
              100);
    // The glob pattern finds a character outside the range from space to tilde, and instr with
    // char(0) finds a NUL byte inside the name.
    for (const char* sKind :
         {"id < 0", "typeof(last_name) = 'null'", "typeof(last_name) = 'integer'",
          "typeof(last_name) = 'real'", "typeof(last_name) = 'blob'", "last_name = ''",
          "instr(last_name, char(0)) > 0", "last_name glob '*[^ -~]*'",
          "typeof(service_id) = 'real'", "typeof(third_name) = 'blob'"}) {
        SCOPED_TRACE(sKind);
        EXPECT_GT(Count(sRoll, std::string("nominalroll where ") + sKind), 0);
    }
}

} // namespace
