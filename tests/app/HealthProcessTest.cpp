/*
 * Starts the real server program as a separate process and checks that its three reports agree:
 * the state file, the metrics file and the output of --status. A test starts the server, makes
 * trouble from outside, waits for the metrics to count it, and then compares the state file and
 * each form of --status with what it expects. Mending the trouble has to clear all three without a
 * restart. The metrics are what the tests wait on; the other reports are then read at once, so
 * they must be up to date by the time the metrics change.
 */
#include "FileChange.h"
#include "IntakeFolders.h"
#include "PrometheusText.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"

#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// An upper limit, not a delay: the waits return as soon as the process has started or finished.
constexpr int kWaitMilliseconds = 60000;
constexpr const char* kRoll = "korvel_ww1.sl3";

struct CCommandRun {
    // Starts at -1 so that a run never filled in cannot pass for success.
    int iExitCode = -1;
    std::string sOut;
};

// The problems an array of the state file or of --status --json holds, as "kind path".
std::vector<std::string> ProblemsOf(const QJsonArray& aProblem) {
    std::vector<std::string> asProblem;
    for (const QJsonValue& problem : aProblem) {
        // A key that is absent reads as empty text, so a malformed problem still gives an entry,
        // which then differs from the expected one. For instance, kind file-failed and path
        // /in/roll.csv give \"file-failed /in/roll.csv\".
        asProblem.push_back(problem["kind"].toString().toStdString() + " " +
                            problem["path"].toString().toStdString());
    }
    return asProblem;
}

// A running server on a set-up with one conflict whose roll is mapped from roll.csv, its metrics
// written beside the settings file, and what --status says about it.
class HealthProcessTest : public testing::Test {
protected:
    // Prepares the databases and the process but starts nothing, so a test can still take a lock
    // or choose another user before it calls StartServer.
    HealthProcessTest() {
        m_folders.MakeRollDatabase(kRoll);
        RunSql(Metadata(), "insert into config values ('09:00', '17:00');"
                           "insert into conflict (name, database_file) values ('WW1', '" +
                               std::string(kRoll) + "');");
        m_folders.Map("roll.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these the server inherits no display and no link to the service manager or
        // journal that the tests themselves may be running under.
        for (const char* sName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET",
                                  "INVOCATION_ID", "JOURNAL_STREAM"}) {
            environment.remove(sName);
        }
        m_server.setProcessEnvironment(environment);
        // The server's error output goes to that of the tests, where it helps to explain a
        // failure.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    // Asks the server to end by SIGTERM and waits for it, so it can shut down in its own way
    // before QProcess would kill it. A test that has already stopped its server skips this.
    ~HealthProcessTest() override {
        if (m_server.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_server.processId()), SIGTERM);
            m_server.waitForFinished(kWaitMilliseconds);
        }
    }

    std::string Metadata() const { return m_folders.DatabaseFolder() + "/metadata.sl3"; }
    std::string SettingsFile() const { return m_folders / "korvelwall.ini"; }
    std::string MetricsFile() const { return m_folders / "korvelwall.prom"; }
    // The settings written by StartServer do not name this file: the server puts it in the
    // database folder under this fixed name.
    std::string StateFile() const {
        return m_folders.DatabaseFolder() + "/korvelwall-server.state.json";
    }

    // A failed assertion in here returns to the test but does not end it, so later steps would
    // then run against a server that is not up.
    void StartServer(bool bUnprivileged = false) {
        WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                                      "\nPathCsvDropFolder=" + m_folders.DropFolder() +
                                      "\nMetricsFile=" + MetricsFile() + "\n");
        // Another user needs access to the folders before the server runs, and the switch of user
        // is part of how the process is launched, so both come before start().
        if (bUnprivileged) {
            OpenToEveryone(fs::path(m_folders.DatabaseFolder()).parent_path());
            OpenToEveryone(fs::path(m_folders.DropFolder()).parent_path());
            RunWithoutPrivileges(m_server);
        }
        m_server.start(KORVELWALL_SERVER_BINARY,
                       {"--headless", "--config", QString::fromStdString(SettingsFile())});
        // Started means only that the process exists. The wait for korvelwall_up after this makes
        // sure that the server has finished enough of its start-up to report itself.
        ASSERT_TRUE(m_server.waitForStarted(kWaitMilliseconds));
        WaitForMetrics(
            [](const auto& aFamily) { return PrometheusValue(aFamily, "korvelwall_up") == 1; });
    }

    // Waits until the metrics, read strictly, satisfy the condition.
    std::vector<CPrometheusFamily>
    WaitForMetrics(const std::function<bool(const std::vector<CPrometheusFamily>&)>& bDone) {
        std::vector<CPrometheusFamily> aFamily;
        // The callback sees the file's text again and again until it returns true. Empty text
        // counts as not ready and is never parsed, as the strict parser is meant for a complete
        // file. Because aFamily is overwritten on each parse, the caller gets the very metrics
        // that met its condition, not a later reading.
        WaitForFileContent(MetricsFile(), [&](const std::string& sText) {
            if (sText.empty()) {
                return false;
            }
            aFamily = ParsePrometheusText(sText);
            return bDone(aFamily);
        });
        return aFamily;
    }

    static double OpenProblems(const std::vector<CPrometheusFamily>& aFamily,
                               const std::string& sKind) {
        return PrometheusValue(aFamily, "korvelwall_problems", {{"kind", sKind}});
    }

    // Runs the same program a second time with the same settings file, as an operator would, and
    // leaves the running server alone. Standard error is not part of sOut. The check for a
    // finished process is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    CCommandRun Status(const QStringList& options) const {
        QProcess process;
        process.start(KORVELWALL_SERVER_BINARY,
                      QStringList{"--status", "--config", QString::fromStdString(SettingsFile())} +
                          options);
        EXPECT_TRUE(process.waitForFinished(kWaitMilliseconds));
        return {process.exitCode(), process.readAllStandardOutput().toStdString()};
    }

    QJsonObject StatusJson() const {
        const CCommandRun run = Status({"--json"});
        // Output that is not JSON gives an empty object. A missing key is then undefined, which
        // isNull() does not accept, so a test for a null server also requires the key to be
        // present.
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.sOut)).object();
    }

    std::string ServerPid() const { return std::to_string(m_server.processId()); }

    // Waits until the metrics count the problem, then finds it, and only it, in the state file
    // and in each form of --status.
    void ExpectProblemShown(const std::string& sKind, const std::string& sPath, bool bCritical) {
        const auto aFamily = WaitForMetrics(
            [&sKind](const auto& aFamily) { return OpenProblems(aFamily, sKind) == 1; });
        EXPECT_EQ(PrometheusValue(aFamily, "korvelwall_up"), 1);

        // The state file names it.
        const QJsonObject state =
            QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(StateFile()))).object();
        EXPECT_EQ(ProblemsOf(state["problems"].toArray()),
                  std::vector<std::string>{sKind + " " + sPath});
        const QJsonObject problem = state["problems"].toArray().first().toObject();
        EXPECT_FALSE(problem["message"].toString().isEmpty());
        EXPECT_GE(problem["tries"].toInteger(), 1);
        EXPECT_TRUE(problem["since"].isString());

        // --status names it in each of its forms, with the exit status of a problem.
        const CCommandRun table = Status({});
        // The table gives 1 for a problem of either severity; only --brief tells them apart.
        EXPECT_EQ(table.iExitCode, 1);
        EXPECT_NE(table.sOut.find("served by process " + ServerPid() + " since "),
                  std::string::npos);
        // The line breaks in the searched text tie it to the start of a line, so the kind has to
        // open its own row and cannot be found inside a message.
        EXPECT_NE(table.sOut.find("\nProblems:\n"), std::string::npos) << table.sOut;
        EXPECT_NE(table.sOut.find("\n" + sKind + " "), std::string::npos) << table.sOut;
        const QJsonObject json = StatusJson();
        EXPECT_EQ(std::to_string(json["server"]["pid"].toInteger()), ServerPid());
        EXPECT_EQ(ProblemsOf(json["problems"].toArray()),
                  std::vector<std::string>{sKind + " " + sPath});
        const CCommandRun brief = Status({"--brief"});
        // The exit codes follow the custom of monitoring plugins: 0 is OK, 1 a warning, 2
        // critical. A lost drop folder, for example, gives 2 and \"CRITICAL: 1 problem:
        // watch-lost\" followed by the folder's path.
        EXPECT_EQ(brief.iExitCode, bCritical ? 2 : 1);
        EXPECT_EQ(brief.sOut, std::string(bCritical ? "CRITICAL" : "WARNING") +
                                  ": 1 problem: " + sKind + " " + sPath + "\n");
    }

    // Waits until the metrics no longer count the problem, then finds none anywhere.
    void ExpectProblemsMended(const std::string& sKind) {
        WaitForMetrics([&sKind](const auto& aFamily) { return OpenProblems(aFamily, sKind) == 0; });
        EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(StateFile())))
                        .object()["problems"]
                        .toArray()
                        .isEmpty());
        EXPECT_EQ(Status({}).iExitCode, 0);
        EXPECT_TRUE(StatusJson()["problems"].toArray().isEmpty());
        const CCommandRun mended = Status({"--brief"});
        EXPECT_EQ(mended.iExitCode, 0);
        EXPECT_TRUE(mended.sOut.starts_with("OK: served by process " + ServerPid())) << mended.sOut;
    }

    CIntakeFolders m_folders;
    // Declared after m_folders and so destroyed before it: the folders outlast the server that
    // uses them.
    QProcess m_server;
};

// One kind of trouble with its cure. The steps are functions because the paths lie in a temporary
// folder that exists only once a test runs, long after this table is built.
struct Case {
    const char* sCondition;
    const char* sKind;
    bool bCritical;
    bool bUnprivileged;
    // Makes the trouble; returns the path the problem concerns.
    std::function<std::string(const CIntakeFolders&)> makeTrouble;
    // Mends it.
    std::function<void(const CIntakeFolders&)> mend;
};

// Writes the file beside the drop folder, sets its permissions and then moves it in, so the server
// sees it complete and with its final permissions from the first moment. A rename also replaces a
// file of the same name, which is how a bad roll.csv is exchanged for a good one.
void Deliver(const CIntakeFolders& folders, const std::string& sName, const std::string& sContent,
             fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read) {
    const std::string sAside = folders / ("aside-" + sName);
    WriteFile(sAside, sContent);
    fs::permissions(sAside, permissions);
    fs::rename(sAside, folders.Drop(sName));
}

const Case kCases[] = {
    {"a file whose import fails", "file-failed", false, false,
     [](const CIntakeFolders& folders) {
         // The header says Name where the mapping asks for Last, so the import fails, and the
         // problem keeps pointing at the file in the drop folder.
         Deliver(folders, "roll.csv", "ID|Name\n1|Smith\n");
         return folders.Drop("roll.csv");
     },
     [](const CIntakeFolders& folders) { Deliver(folders, "roll.csv", "ID|Last\n1|Smith\n"); }},
    {"a file no mapping names", "file-unmapped", false, false,
     [](const CIntakeFolders& folders) {
         Deliver(folders, "stray.csv", "ID|Last\n1|Smith\n");
         return folders.Drop("stray.csv");
     },
     [](const CIntakeFolders& folders) {
         // The file is not touched: the server has to notice the new mapping in its metadata and
         // take up a file it had already passed over.
         folders.Map("stray.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
     }},
    {"a file the server's user may not read", "file-unreadable", false, true,
     [](const CIntakeFolders& folders) {
         // Readable by its owner alone, and the owner is the user running the tests, not the one
         // the server runs as.
         Deliver(folders, "roll.csv", "ID|Last\n1|Smith\n",
                 fs::perms::owner_read | fs::perms::owner_write);
         return folders.Drop("roll.csv");
     },
     [](const CIntakeFolders& folders) {
         // Adds the one permission and keeps the others. The content stays the same, so the server
         // must also react to a change of permissions.
         fs::permissions(folders.Drop("roll.csv"), fs::perms::others_read, fs::perm_options::add);
     }},
    {"a missing roll database", "database-unreadable", true, false,
     [](const CIntakeFolders& folders) {
         // The new conflict names a database that does not exist; the removal after it only makes
         // sure of that. This happens while the server runs, so it must also notice conflicts
         // added later.
         RunSql(folders.DatabaseFolder() + "/metadata.sl3",
                "insert into conflict (name, database_file) values ('WW2', 'korvel_ww2.sl3');");
         fs::remove(folders.Roll("korvel_ww2.sl3"));
         return folders.Roll("korvel_ww2.sl3");
     },
     [](const CIntakeFolders& folders) { folders.MakeRollDatabase("korvel_ww2.sl3"); }},
    {"a lost drop folder", "watch-lost", true, false,
     [](const CIntakeFolders& folders) {
         // Moved away rather than deleted, so that the cure can bring back the same folder. The
         // path returned is the one the settings name, where nothing lies now.
         fs::rename(folders.DropFolder(), folders / "drop-away");
         return folders.DropFolder();
     },
     [](const CIntakeFolders& folders) {
         fs::rename(folders / "drop-away", folders.DropFolder());
     }},
};

TEST_F(HealthProcessTest, AServerThatRunsWellSaysSoInItsStateStatusAndMetrics) {
    StartServer();
    // Accepts the first metrics that can be read, as StartServer has already waited for the server
    // to be up.
    const auto aFamily = WaitForMetrics([](const auto&) { return true; });
    // The conflict appears with its labels even though no name has been delivered yet.
    EXPECT_EQ(
        PrometheusValue(aFamily, "korvelwall_names", {{"conflict", "WW1"}, {"database", kRoll}}),
        0);
    // Each kind has to read 0 under its own label on a sound set-up. For shell-missing this needs
    // the sqlite3 shell at its default path, since the settings name none.
    for (const char* sKind :
         {"file-failed", "file-unmapped", "file-unreadable", "file-refused", "database-unreadable",
          "watch-lost", "shell-missing", "settings-invalid", "schedule-waiting"}) {
        EXPECT_EQ(OpenProblems(aFamily, sKind), 0) << sKind;
    }
    const QJsonObject state =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(StateFile()))).object();
    EXPECT_EQ(std::to_string(state["server"]["pid"].toInteger()), ServerPid());
    EXPECT_TRUE(state["server"]["stopped"].isNull());
    EXPECT_TRUE(state["problems"].toArray().isEmpty());

    const CCommandRun brief = Status({"--brief"});
    EXPECT_EQ(brief.iExitCode, 0);
    // The time after \"since\" varies, so only the start of the line is compared.
    EXPECT_TRUE(brief.sOut.starts_with("OK: served by process " + ServerPid() + " since "))
        << brief.sOut;
    const CCommandRun table = Status({});
    EXPECT_EQ(table.iExitCode, 0);
    EXPECT_NE(table.sOut.find("served by process " + ServerPid() + " since "), std::string::npos);
    EXPECT_NE(table.sOut.find("\nNo problems.\n"), std::string::npos) << table.sOut;
    const QJsonObject json = StatusJson();
    EXPECT_EQ(std::to_string(json["server"]["pid"].toInteger()), ServerPid());
    EXPECT_TRUE(json["problems"].toArray().isEmpty());

    // Once it stops, the state says so, the metrics say it is down, and --status that none runs.
    ::kill(static_cast<pid_t>(m_server.processId()), SIGTERM);
    // Both files are read after the process has ended, so they show the last thing it wrote and
    // not a state on the way down.
    ASSERT_TRUE(m_server.waitForFinished(kWaitMilliseconds));
    // The file outlives the server, so it has to be rewritten with 0; a leftover 1 would report a
    // dead server as running.
    EXPECT_EQ(PrometheusValue(ParsePrometheusText(ReadFile(MetricsFile())), "korvelwall_up"), 0);
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(StateFile())))
                     .object()["server"]
                     .toObject()["stopped"]
                     .isNull());
    EXPECT_TRUE(StatusJson()["server"].isNull());
    const CCommandRun stopped = Status({"--brief"});
    // No server at all is critical, though no problem is listed.
    EXPECT_EQ(stopped.iExitCode, 2);
    EXPECT_EQ(stopped.sOut, "CRITICAL: no server serves " + m_folders.DatabaseFolder() + "\n");
}

TEST_F(HealthProcessTest, AScheduleAnotherProgramKeepsFromBeingWrittenWaitsUntilItsRetryWrites) {
    const std::string sRoll = m_folders.Roll(kRoll);
    // The state before the server's first write, against which both the wait and the later retry
    // are measured.
    const auto asChangeId = ChangeIds(sRoll, "schedule");
    {
        // A display client holds the roll database's write lock across the start-up's schedules.
        CChildProcess holder({"/usr/bin/sqlite3", sRoll}, CChildProcess::EStreams::Pipes);
        // BEGIN IMMEDIATE takes the write lock but lets others read, so the server can compute the
        // schedule and fails only when it writes it. The printed line arrives once the lock is
        // held.
        holder.Write("BEGIN IMMEDIATE;\n.print locked\n");
        ASSERT_EQ(holder.ReadLine(), "locked");
        // Started while the lock is held, so the schedule computed at start-up is the one that has
        // to wait.
        StartServer();
        ExpectProblemShown("schedule-waiting", sRoll, false);
        const std::string sMessage =
            StatusJson()["problems"][0]["message"].toString().toStdString();
        EXPECT_TRUE(sMessage.starts_with("another program held it locked")) << sMessage;
        EXPECT_NE(sMessage.find("; tried again at "), std::string::npos) << sMessage;
        // While the problem is shown the old schedule must be untouched, not partly written.
        EXPECT_EQ(ChangeIds(sRoll, "schedule"), asChangeId);
        // Ends the transaction and with it the lock; the holder changed nothing in the database.
        holder.Write("COMMIT;\n");
        EXPECT_TRUE(holder.Wait().Succeeded());
    }
    // Let go, the schedule is written by the retry alone: nothing else happens meanwhile.
    ExpectProblemsMended("schedule-waiting");
    EXPECT_NE(ChangeIds(sRoll, "schedule"), asChangeId);
}

// Takes the set-up of HealthProcessTest for each row of kCases, so every kind of trouble meets a
// fresh server and fresh folders.
class HealthProblemTest : public HealthProcessTest, public testing::WithParamInterface<Case> {};

TEST_P(HealthProblemTest, AProblemShowsInStateStatusAndMetricsUntilItIsMended) {
    const Case& testCase = GetParam();
    // Only root can start the server as another user. Anyone else would run it as the file's
    // owner, the file would be readable and the expected problem would never come, so the case is
    // skipped before a server is started.
    if (testCase.bUnprivileged && ::geteuid() != 0) {
        GTEST_SKIP() << "a file only its owner may read is read by a server of the same user";
    }
    StartServer(testCase.bUnprivileged);
    // The trouble comes after the server is up, so it has to be found while running and not by the
    // checks at start-up. The path is kept because the cure may change what lies there.
    const std::string sPath = testCase.makeTrouble(m_folders);
    const std::string sKind = testCase.sKind;
    ExpectProblemShown(sKind, sPath, testCase.bCritical);

    testCase.mend(m_folders);
    ExpectProblemsMended(sKind);
}

INSTANTIATE_TEST_SUITE_P(States, HealthProblemTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string sName = info.param.sKind;
                             // Test names may not contain dashes, so file-failed becomes
                             // filefailed. Kinds in kCases must stay distinct after this, as two
                             // tests of one name are refused.
                             std::erase(sName, '-');
                             return sName;
                         });

} // namespace
