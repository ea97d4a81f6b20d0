/*
 * Checks what the server remembers of its own health and the three ways it tells it: the state
 * file, the metrics text and the one-line status. The state file tests write a filled-in state as
 * JSON, read it back, and then damage that JSON one place at a time. The tests of the live record
 * drive it with a clock that the test moves by hand, so times and try counts can be compared
 * exactly. The metrics are read back by a strict parser, which has a test of its own further down.
 * The last test builds server statuses directly and checks the exit status and the start of the
 * line.
 */
#include "PrometheusText.h"
#include "TestClock.h"

#include "operators/HealthState.h"
#include "operators/ServerHealth.h"
#include "operators/ServerState.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Whole seconds: what the state file keeps.
CStateClock::time_point At(std::int64_t iSeconds) {
    // Counted from the Unix epoch: 1'800'000'000 is 2027-01-15 08:00:00 UTC, the text two tests
    // below look for in the JSON.
    return CStateClock::time_point(std::chrono::seconds(iSeconds));
}

// A state with its optional parts filled in. Its texts hold quotes, a line break and a trailing
// backslash, so that a writer that forgets to escape them breaks the round trip or the parse.
CServerState FullState() {
    CServerState state;
    state.iProcess = 4242;
    state.sVersion = "1.0";
    state.started = At(1'800'000'000);
    state.stopped = At(1'800'000'600);
    state.sSettingsFile = "/etc/korvelwall/korvelwallserversetup.ini";
    state.lastPass = At(1'800'000'599);
    state.lastImport =
        CLastImport{"/srv/drop/korvel_ww1.csv", "korvel_ww1.sl3", 120, At(1'800'000'300)};
    // Four different counts, so that two outcomes swapped between writing and reading would show.
    // The first is that of "ok": a refusal test below replaces the text "ok": 3.
    state.aiImports = {3, 2, 1, 4};
    // The third problem has neither a time nor a number of tries. These must come back as absent,
    // not as zero or the epoch.
    state.aProblem = {
        {EProblemKind::FileFailed, "/srv/drop/roll \"b\".csv", "line one\nline two\\",
         At(1'800'000'100), 7},
        {EProblemKind::WatchLost, "/srv/drop", "gone", At(1'800'000'200), 1},
        {EProblemKind::SettingsInvalid, "/etc/k.ini", "found from outside", std::nullopt,
         std::nullopt},
        {EProblemKind::ScheduleWaiting, "/srv/db/korvel_ww1.sl3", "busy", At(1'800'000'400), 2},
    };
    return state;
}

// Compares whole states, so a field that is added to the state but not written or not read back
// fails here once a case sets it and the comparison covers it.
TEST(ServerStateFile, ReadsBackWhatItWrote) {
    const struct {
        const char* sCondition;
        CServerState state;
    } cases[] = {
        {"a server that just started",
         [] {
             // Started at second 0 and with the other fields left at their defaults: the epoch has
             // to survive as a real time, and what was never set has to stay unset.
             CServerState state;
             state.iProcess = 1;
             state.started = At(0);
             return state;
         }()},
        {"a stopped server with an import and problems", FullState()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        EXPECT_EQ(ParseStateFile(StateFileJson(testCase.state)), testCase.state)
            << StateFileJson(testCase.state);
    }
}

// A path on disk may hold any bytes, while JSON has to be valid UTF-8. The byte FF never occurs in
// UTF-8, so it is written as U+FFFD, whose three bytes are EF BF BD. Such a path therefore does
// not come back as it was.
TEST(ServerStateFile, WritesTimesInUtcAndStrayBytesAsReplacementCharacters) {
    CServerState state = FullState();
    state.aProblem = {{EProblemKind::FileUnmapped, "/srv/drop/\xFF.csv", "m", At(0), 1}};
    const std::string sJson = StateFileJson(state);
    EXPECT_NE(sJson.find("\"started\": \"2027-01-15T08:00:00Z\""), std::string::npos) << sJson;
    EXPECT_EQ(ParseStateFile(sJson).aProblem.front().sPath, "/srv/drop/\xEF\xBF\xBD.csv");
}

TEST(ServerStateFile, RefusesWhatIsNotAStateFileAndSaysWhy) {
    const std::string sGood = StateFileJson(FullState());
    // Changes the first place where the text occurs. If the writer's spelling or spacing changes
    // and the text is no longer found, replace throws std::out_of_range, so a case cannot pass on
    // an undamaged file.
    const auto replaced = [&sGood](const std::string& sFrom, const std::string& sTo) {
        std::string sText = sGood;
        sText.replace(sText.find(sFrom), sFrom.size(), sTo);
        return sText;
    };
    // Each replacement leaves well-formed JSON, so the refusal comes from the check of that one
    // field and not from the JSON parser. For "problems" the array is moved under another key to
    // keep the brackets matched. A process id of 42.5 is refused, not cut to 42.
    const struct {
        std::string sText;
        std::string sReason;
    } cases[] = {
        {"", "the state file is no JSON"},
        {"{\"format\": 1", "the state file is no JSON"},
        {"[1]", "the state file holds no JSON object"},
        {replaced("\"format\": 1", "\"format\": 2"), "the state file is of another format than 1"},
        {replaced("\"server\"", "\"serve\""), "the state file lacks \"server\""},
        {replaced("\"pid\": 4242", "\"pid\": \"4242\""),
         "the state file has no whole number in \"pid\""},
        {replaced("\"pid\": 4242", "\"pid\": 42.5"),
         "the state file has no whole number in \"pid\""},
        {replaced("2027-01-15T08:00:00Z", "2027-13-15T08:00:00Z"),
         "the state file has no time in \"started\""},
        {replaced("\"file-failed\"", "\"file-lost\""),
         "the state file names an unknown kind of problem \"file-lost\""},
        {replaced("\"problems\": [", "\"problems\": null, \"other\": ["),
         "the state file has no array in \"problems\""},
        {replaced("\"imports\": {\"ok\": 3", "\"imports\": {\"fine\": 3"),
         "the state file lacks \"ok\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sText);
        // Caught by hand because the message matters as well as the type. An exception of another
        // type leaves the test body and fails the test.
        try {
            ParseStateFile(testCase.sText);
            ADD_FAILURE() << "read";
        } catch (const CStateFileError& e) {
            // Compares the start only, so a message may go on with further detail after the
            // reason.
            EXPECT_TRUE(std::string(e.what()).starts_with(testCase.sReason)) << e.what();
        }
    }
}

class HealthStateTest : public testing::Test {
protected:
    // Has to stay declared before m_health, whose initialiser takes the time and the clock
    // function from it; members are initialised in the order of their declaration.
    CTestClock m_clock;
    CHealthState m_health{77, "1.0", "/etc/k.ini", m_clock.Now(), m_clock.Function()};

    // Puts each open problem on one line as kind, path, tries and message, so that a whole list is
    // compared at once and its order counts too. A problem without a number of tries shows 0.
    std::vector<std::string> Problems() const {
        std::vector<std::string> asProblem;
        for (const CProblem& problem : m_health.State().aProblem) {
            asProblem.push_back(std::string(ProblemKindName(problem.eKind)) + " " + problem.sPath +
                                " " + std::to_string(problem.iTries.value_or(0)) + " " +
                                problem.sMessage);
        }
        return asProblem;
    }
};

// A problem is known by its kind and path: meeting it again raises its tries and keeps its first
// time. It ends in one of three ways, all used here: its file is no longer present, it is reported
// gone, or a look at its whole kind no longer finds it.
TEST_F(HealthStateTest, AProblemCountsItsTriesFromWhenItWasFirstMetUntilItsCauseGoes) {
    const auto first = m_clock.Now();
    m_health.ProblemMet(EProblemKind::FileFailed, "/drop/a.csv", "no such column: Last");
    m_clock.Advance(2s);
    m_health.ProblemMet(EProblemKind::FileFailed, "/drop/a.csv", "no such column: Last");
    m_health.ProblemMet(EProblemKind::WatchLost, "/drop", "the drop folder is gone");
    m_health.ProblemsFound(EProblemKind::ScheduleWaiting, {{"/db/a.sl3", "busy"}});
    EXPECT_EQ(Problems(),
              (std::vector<std::string>{"file-failed /drop/a.csv 2 no such column: Last",
                                        "watch-lost /drop 1 the drop folder is gone",
                                        "schedule-waiting /db/a.sl3 1 busy"}));
    // Still the time before the clock moved on by two seconds, though the second meeting came
    // after that.
    EXPECT_EQ(m_health.State().aProblem.front().since, first);
    // Taking the flag also clears it, which is why the same call can answer false further down
    // after a meeting that brought nothing new.
    EXPECT_TRUE(m_health.TakeChanged());
    // Met again as before: nothing worth telling at once.
    m_health.ProblemMet(EProblemKind::FileFailed, "/drop/a.csv", "no such column: Last");
    EXPECT_FALSE(m_health.TakeChanged());

    // A pass that no longer sees the file closes its problems, not the folder's or a database's.
    m_health.FilesPresent({"/drop/b.csv"});
    EXPECT_EQ(Problems(), (std::vector<std::string>{"watch-lost /drop 1 the drop folder is gone",
                                                    "schedule-waiting /db/a.sl3 1 busy"}));
    // A problem that closes is news as well, just as a new one is.
    EXPECT_TRUE(m_health.TakeChanged());
    m_health.ProblemGone(EProblemKind::WatchLost, "/drop");
    // An empty list says that the look found no problem of this kind, so the one open until now
    // goes.
    m_health.ProblemsFound(EProblemKind::ScheduleWaiting, {});
    EXPECT_TRUE(Problems().empty());
}

// The second look at the databases leaves out a.sl3, which closes it, and finds b.sl3 again, which
// makes 2 tries. The missing shell is of another kind and keeps its 1.
TEST_F(HealthStateTest, WhatALookFindsWholeReplacesTheProblemsOfItsKind) {
    m_health.ProblemsFound(EProblemKind::DatabaseUnreadable,
                           {{"/db/a.sl3", "no table"}, {"/db/b.sl3", "does not exist"}});
    m_health.ProblemsFound(EProblemKind::ShellMissing, {{"/usr/bin/sqlite3", "missing"}});
    m_health.ProblemsFound(EProblemKind::DatabaseUnreadable, {{"/db/b.sl3", "does not exist"}});
    EXPECT_EQ(Problems(),
              (std::vector<std::string>{"database-unreadable /db/b.sl3 2 does not exist",
                                        "shell-missing /usr/bin/sqlite3 1 missing"}));
}

// The clock moves on between the failed import and the good one, so the kept time shows which of
// them was recorded. The withdrawn import comes last and must raise its own count without
// replacing the last good import.
TEST_F(HealthStateTest, ImportsAreCountedByHowTheyEndedAndTheLastOneThatWentThroughIsKept) {
    m_health.ImportEnded(EImportOutcome::Failed, "/drop/a.csv", "a.sl3", std::nullopt);
    m_clock.Advance(5s);
    m_health.ImportEnded(EImportOutcome::Ok, "/drop/a.csv", "a.sl3", 12);
    m_health.ImportEnded(EImportOutcome::Withdrawn, "/drop/b.csv", "b.sl3", std::nullopt);
    const CServerState state = m_health.State();
    // One import each went through, failed and was withdrawn; the zero belongs to the outcome that
    // was not reported here.
    EXPECT_EQ(state.aiImports, (CImportCounts{1, 1, 0, 1}));
    EXPECT_EQ(state.lastImport, (CLastImport{"/drop/a.csv", "a.sl3", 12, m_clock.Now()}));
}

TEST_F(HealthStateTest, TheMetricsAreStrictPrometheusTextWithEveryFamilyAndEscapedLabels) {
    // The name holds a quote, a backslash and a line break, the three characters that a label
    // value has to escape in the Prometheus text format.
    CConflictStatus odd;
    odd.sName = "Say \"Hi\" \\ now\nthen";
    odd.sDatabaseFile = "odd.sl3";
    odd.iNames = 3;
    odd.iWall = 3;
    odd.iPoppies = 1;
    odd.iWallChangeId = 4;
    odd.iScheduleChangeId = 9;
    // Its counts are left unset, as for a database that could not be read.
    CConflictStatus unreadable;
    unreadable.sName = "WW2";
    unreadable.sDatabaseFile = "korvel_ww2.sl3";
    m_health.ConflictsRead({odd, unreadable});
    // The import names only the database file. The sample expected below carries the conflict's
    // name too, so the two have to be matched by that file.
    m_health.ImportEnded(EImportOutcome::Ok, "/drop/odd.csv", "odd.sl3", 3);
    m_health.ProblemMet(EProblemKind::FileUnmapped, "/drop/x", "m");
    // Three seconds after the start, so that the start time and the time of the last pass cannot
    // be mistaken for each other.
    m_health.PassDone(m_clock.Now() + 3s);
    const std::string sMetrics = m_health.Metrics();
    const auto aFamily = ParsePrometheusText(sMetrics);

    const std::map<std::string, std::string> oddLabels = {{"conflict", odd.sName},
                                                          {"database", "odd.sl3"}};
    const auto seconds = [](CStateClock::time_point time) {
        return static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
    };
    // An outcome or kind that has not occurred is still expected as a sample of 0, so its series
    // exists before the first event.
    const struct {
        const char* sName;
        std::map<std::string, std::string> mapLabel;
        double dValue;
    } expected[] = {
        {"korvelwall_up", {}, 1},
        {"korvelwall_start_time_seconds", {}, seconds(m_clock.Now())},
        {"korvelwall_last_pass_timestamp_seconds", {}, seconds(m_clock.Now() + 3s)},
        {"korvelwall_names", oddLabels, 3},
        {"korvelwall_wall_places", oddLabels, 3},
        {"korvelwall_poppies", oddLabels, 1},
        {"korvelwall_wall_change_id", oddLabels, 4},
        {"korvelwall_schedule_change_id", oddLabels, 9},
        {"korvelwall_last_import_timestamp_seconds", oddLabels, seconds(m_clock.Now())},
        {"korvelwall_imports_total", {{"result", "ok"}}, 1},
        {"korvelwall_imports_total", {{"result", "refused"}}, 0},
        {"korvelwall_problems", {{"kind", "file-unmapped"}}, 1},
        {"korvelwall_problems", {{"kind", "settings-invalid"}}, 0},
        {"korvelwall_problems", {{"kind", "schedule-waiting"}}, 0},
    };
    for (const auto& sample : expected) {
        SCOPED_TRACE(sample.sName);
        EXPECT_EQ(PrometheusValue(aFamily, sample.sName, sample.mapLabel), sample.dValue)
            << sMetrics;
    }
    // Nothing is made up for a conflict that could not be read.
    for (const auto& family : aFamily) {
        for (const auto& sample : family.aSample) {
            // A sample without a conflict label counts as the empty text here and passes.
            EXPECT_NE(sample.mapLabel.count("conflict") ? sample.mapLabel.at("conflict") : "",
                      "WW2")
                << sample.sName;
        }
    }
    // The table above names eleven different families, so a family added to the metrics fails here
    // until it is listed there too.
    EXPECT_EQ(aFamily.size(), 11u);

    // Prometheus's own checker agrees, where it is installed.
    if (!std::filesystem::exists("/usr/bin/promtool")) {
        return;
    }
    QProcess promtool;
    promtool.start("/usr/bin/promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted());
    promtool.write(QByteArray::fromStdString(sMetrics));
    // The checker reads its standard input to the end. Without closing the channel it would keep
    // waiting for more, and so would the test.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished());
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().toStdString()
                                      << promtool.readAllStandardError().toStdString();
}

// Each text breaks one rule, such as a missing last line break, a label given twice, an unknown
// escape, a repeated sample or a counter whose name lacks _total.
TEST(PrometheusText, TheStrictReaderRefusesWhatTheFormatDoesNotAllow) {
    const std::string sHead = "# HELP a_total Tries.\n# TYPE a_total counter\n";
    const std::string cases[] = {
        sHead + "a_total 1",
        sHead + "a_total{x=\"1\",x=\"2\"} 1\n",
        sHead + "a_total{x=\"\\t\"} 1\n",
        sHead + "a_total one\n",
        sHead + "a_total 1\na_total 2\n",
        "a_total 1\n",
        "# HELP a Tries.\n# TYPE a counter\na 1\n",
        sHead + "a_total 1\n# HELP a_total Again.\n",
        "# HELP 1a Tries.\n# TYPE 1a gauge\n1a 1\n",
        "# some comment\n",
    };
    // The same heading with the three permitted escapes is accepted, so the refusals below are not
    // owed to the heading.
    EXPECT_NO_THROW(ParsePrometheusText(sHead + "a_total{x=\"\\\"\\\\\\n\"} 1\n"));
    for (const auto& sText : cases) {
        SCOPED_TRACE(sText);
        EXPECT_THROW(ParsePrometheusText(sText), CPrometheusError);
    }
}

// By the convention of monitoring plugins 0 is OK, 1 a warning and 2 critical. One file or
// schedule in trouble warns; a lost drop folder, an unreadable conflict or no server at all is
// critical, even with no problem listed. With several problems the line names one and counts the
// others.
TEST(BriefStatus, OneLineWithTheMonitoringPluginsExitStatus) {
    CServerState server;
    server.iProcess = 31;
    server.started = At(1'800'000'000);
    const CProblem unmapped{EProblemKind::FileUnmapped, "/drop/x.txt", "m", At(0), 1};
    const CProblem lost{EProblemKind::WatchLost, "/drop", "gone", At(0), 3};
    const CProblem schedule{EProblemKind::ScheduleWaiting, "/db/a.sl3", "busy", At(0), 2};
    const struct {
        const char* sCondition;
        bool bServer;
        std::vector<CProblem> aProblem;
        std::vector<std::string> asUnreadable;
        int iExitCode;
        std::string sStart;
    } cases[] = {
        {"all is well", true, {}, {}, 0, "OK: served by process 31 since "},
        {"a file has a problem",
         true,
         {unmapped},
         {},
         1,
         "WARNING: 1 problem: file-unmapped /drop/x.txt"},
        {"a schedule waits to be written",
         true,
         {schedule},
         {},
         1,
         "WARNING: 1 problem: schedule-waiting /db/a.sl3"},
        {"the drop folder is lost",
         true,
         {lost, unmapped},
         {},
         2,
         "CRITICAL: 2 problems: watch-lost /drop and 1 more"},
        {"a conflict cannot be read",
         true,
         {},
         {"conflict WW1: locked"},
         2,
         "CRITICAL: conflict WW1: locked"},
        {"no server serves the folder", false, {}, {}, 2, "CRITICAL: no server serves /db"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CServerStatus status;
        status.paths.sDatabaseFolder = "/db";
        if (testCase.bServer) {
            // Left unset otherwise, which is how a status says that no server serves the folder.
            status.server = server;
        }
        status.aProblem = testCase.aProblem;
        status.asUnreadable = testCase.asUnreadable;
        const CBriefStatus brief = BriefStatus(status);
        EXPECT_EQ(brief.iExitCode, testCase.iExitCode);
        EXPECT_TRUE(brief.sLine.starts_with(testCase.sStart)) << brief.sLine;
        // A plugin's status has to fit on one line, so whatever goes into it must not bring a line
        // break along.
        EXPECT_EQ(brief.sLine.find('\n'), std::string::npos);
    }
}

} // namespace
