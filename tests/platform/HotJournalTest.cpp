/*
 * Checks that a journal counts as hot just when its writer died in the middle of a transaction.
 * Each case makes a fresh SQLite database, brings a sqlite3 shell into the state it names, and
 * calls HasHotJournal while that state lasts.
 */
#include "platform/HotJournal.h"
#include "TempFolder.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A transaction too large for the writer's page cache: its journal is on disk before it commits.
constexpr const char* kLargeWrite =
    "PRAGMA cache_size = 2;\nBEGIN;\nUPDATE roll SET name = 'Half';\n"
    "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
    "INSERT INTO roll SELECT i, 'Someone' FROM n;\n.print halfway\n";

TEST(HotJournal, OnlyAJournalWhoseWriterIsGoneIsHot) {
    enum class EWriter { None, InItsTransaction, Killed };
    struct Case {
        const char* sCondition;
        EWriter eWriter;
        bool bHot;
    };
    const Case cases[] = {
        {"no journal", EWriter::None, false},
        {"a writer still in its transaction", EWriter::InItsTransaction, false},
        {"a writer killed in its transaction", EWriter::Killed, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CTempFolder folder;
        const std::string sDatabase = folder / "korvel_ww1.sl3";
        ASSERT_EQ(RunProcess({"/usr/bin/sqlite3", sDatabase,
                              "create table roll (id integer, name text);"
                              "insert into roll values (1, 'Smith');"})
                      .Describe(),
                  "exit code 0");
        // Declared outside the branches so that a living writer keeps its transaction open until
        // the check at the end.
        std::optional<CChildProcess> writer;
        if (testCase.eWriter != EWriter::None) {
            writer.emplace(std::vector<std::string>{"/usr/bin/sqlite3", sDatabase},
                           CChildProcess::EStreams::Pipes);
            ASSERT_TRUE(writer->Write(kLargeWrite));
            // The shell prints this after the large insert, and no COMMIT follows, so from here on
            // the transaction is known to be open.
            ASSERT_EQ(writer->ReadLine(), "halfway");
        }
        if (testCase.eWriter == EWriter::Killed) {
            writer->End();
            // Until the process is really gone its lock may still stand, and the journal would not
            // yet be hot.
            writer->Wait();
        }
        EXPECT_EQ(HasHotJournal(sDatabase), testCase.bHot);
    }
}

} // namespace
