/*
 * Starts the built server under prlimit with too few descriptors, threads or too little memory,
 * and checks that it ends with exit code 1 and a message naming the limit and the settings that
 * raise it. RunLimited starts the program and collects exit state and error output; the tests
 * differ in the limit and in the user the server runs as. Two limits depend on the machine and are
 * measured first by trial runs: the smallest address space in which the program loads, and the
 * number of threads it needs. Tests skip where a limit cannot be brought about.
 */
#include "IntakeFolders.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int kWaitMilliseconds = 60000;
constexpr const char* kPrlimit = "/usr/bin/prlimit";

// The defaults describe a failed run, so a result that was never filled in does not pass the
// checks.
struct CRun {
    bool bCrashed = true;
    int iExitCode = -1;
    std::string sErrorOutput;
};

// Runs the built server under prlimit with the limit given, headless and without a display.
CRun RunLimited(const QStringList& limit, const QStringList& arguments,
                const std::function<void(QProcess&)>& prepare = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited values would change what the server does: a display could be used, and
    // JOURNAL_STREAM puts a priority such as <6> before the log lines.
    for (const char* sName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET",
                              "INVOCATION_ID", "JOURNAL_STREAM"}) {
        environment.remove(sName);
    }
    process.setProcessEnvironment(environment);
    // Called before the start, because a change of user set on the process takes effect only when
    // the child is launched.
    if (prepare) {
        prepare(process);
    }
    // The "--" ends prlimit's own options, so that --headless and the like reach the server.
    process.start(kPrlimit, limit + QStringList{"--", KORVELWALL_SERVER_BINARY} + arguments);
    // A server that hangs is killed after the wait, which QProcess reports as a crash; the checks
    // on bCrashed then fail instead of the test waiting on.
    if (!process.waitForFinished(kWaitMilliseconds)) {
        process.kill();
        process.waitForFinished(kWaitMilliseconds);
    }
    return {process.exitStatus() == QProcess::CrashExit, process.exitCode(),
            process.readAllStandardError().toStdString()};
}

// The smallest address space, in MB, in which the server's program and its libraries load (it
// tells its version), found by halving; nothing when even 4 GB do not do (as under a sanitizer,
// which reserves far more).
std::optional<long> SmallestAddressSpace() {
    const auto loads = [](long iMegabytes) {
        // prlimit takes bytes: 4096 MB becomes 4294967296. Asking for the version needs no folders
        // or settings, so a failure is down to loading the program.
        const CRun run =
            RunLimited({"--as=" + QString::number(iMegabytes * 1024 * 1024)}, {"--version"});
        return !run.bCrashed && run.iExitCode == 0;
    };
    long iTooSmall = 1;
    long iEnough = 4096;
    if (!loads(iEnough)) {
        return std::nullopt;
    }
    // The program loads with iEnough and is taken not to load with iTooSmall. The first middle is
    // (1 + 4096) / 2 = 2048; if that loads, the search goes on between 1 and 2048. About twelve
    // runs bring the two next to each other, and iEnough is the answer.
    while (iEnough - iTooSmall > 1) {
        const long iMiddle = (iTooSmall + iEnough) / 2;
        (loads(iMiddle) ? iEnough : iTooSmall) = iMiddle;
    }
    return iEnough;
}

// For "a\nb\n\n" the trimmed text is "a\nb" and the result "b". Text without a newline comes back
// whole, because npos + 1 is 0; for the same reason empty text gives an empty line.
std::string LastLine(const std::string& sText) {
    const std::string sTrimmed = sText.substr(0, sText.find_last_not_of('\n') + 1);
    return sTrimmed.substr(sTrimmed.find_last_of('\n') + 1);
}

// A database folder and a drop folder that anyone may use, and a settings file naming them.
class ResourceLimitTest : public testing::Test {
protected:
    ResourceLimitTest() {
        std::filesystem::create_directory(m_folder.Path() / "database");
        std::filesystem::create_directory(m_folder.Path() / "drop");
        RunSql(m_folder / "database/metadata.sl3", ReadFile(KORVEL_SCHEMA_DIR "/metadata.sql"));
        WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + (m_folder / "database") +
                                      "\nPathCsvDropFolder=" + (m_folder / "drop") + "\n");
        // Comes last, so that the files just written are there to be opened too; the server may
        // run as another user.
        OpenToEveryone(m_folder.Path());
    }

    std::string SettingsFile() const { return m_folder / "korvelwall.ini"; }
    // With --once the server ends after one pass, which is what RunLimited waits for.
    QStringList ServerArguments() const {
        return {"--headless", "--once", "--config", QString::fromStdString(SettingsFile())};
    }

    CTempFolder m_folder;
};

TEST_F(ResourceLimitTest, ALimitAtStartEndsItWithOneLineNamingTheLimitAndWhatRaisesIt) {
    // The strings in asNamed must be in the last line of the output, and those in asNotNamed must
    // not, so that advice for one limit is not given for another.
    struct Case {
        const char* sCondition;
        std::function<std::optional<QStringList>()> limit; // nothing: the case cannot be made here
        bool bUnprivileged;                                // root is not bound by the limit
        std::vector<std::string> asNamed;
        std::vector<std::string> asNotNamed;
    };
    const Case cases[] = {
        {"a descriptor limit below what the server needs",
         [] { return QStringList{"--nofile=20"}; },
         false,
         {"descriptor limit", "20", "ulimit -n", "LimitNOFILE="},
         {}},
        {"a process limit that allows no thread",
         [] { return QStringList{"--nproc=1"}; },
         true,
         {"cannot start the thread that ", "limit on processes and threads", "ulimit -u",
          "TasksMax="},
         {"memory"}},
        {"a memory limit that leaves no room for a thread's stack",
         []() -> std::optional<QStringList> {
             const auto iMegabytes = SmallestAddressSpace();
             if (!iMegabytes) {
                 return std::nullopt;
             }
             return QStringList{"--as=" + QString::number(*iMegabytes * 1024 * 1024)};
         },
         false,
         {"memory limit", "ulimit -v", "LimitAS="},
         {"ulimit -u"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        // Worked out only when its turn comes, because the memory case starts the server many
        // times to find its limit.
        const auto limit = testCase.limit();
        if (!limit) {
            // Last in the table, so that the others have run.
            GTEST_SKIP() << testCase.sCondition
                         << ": the program does not load in 4 GB of address space here (a "
                            "sanitizer reserves more), so the limit cannot be made";
        }
        CRun run;
        // A runtime_error is taken to mean that the server could not be run as an ordinary user,
        // so the case is skipped rather than failed.
        try {
            run = RunLimited(*limit, ServerArguments(), [&testCase](QProcess& process) {
                if (testCase.bUnprivileged) {
                    RunWithoutPrivileges(process);
                }
            });
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << testCase.sCondition << ": root is not bound by the limit, and "
                         << e.what();
        }
        EXPECT_FALSE(run.bCrashed) << run.sErrorOutput;
        EXPECT_EQ(run.iExitCode, 1) << run.sErrorOutput;
        const std::string sLast = LastLine(run.sErrorOutput);
        EXPECT_TRUE(sLast.starts_with("korvelwall-server: ")) << run.sErrorOutput;
        for (const std::string& sNamed : testCase.asNamed) {
            EXPECT_NE(sLast.find(sNamed), std::string::npos) << sNamed << "\n" << run.sErrorOutput;
        }
        for (const std::string& sNotNamed : testCase.asNotNamed) {
            EXPECT_EQ(sLast.find(sNotNamed), std::string::npos) << sNotNamed << "\n" << sLast;
        }
        // The C++ runtime prints these words when an exception leaves the program uncaught.
        EXPECT_EQ(run.sErrorOutput.find("terminate called"), std::string::npos) << run.sErrorOutput;
    }
}

// As a user of its own, whose processes and threads the limit counts alone: the limit is as many
// as the server's own threads (found by starting it on an empty drop folder: its main thread, the
// one that watches for signals, and a sanitizer's, if any), so the shell cannot be started.
TEST(ResourceLimit, AShellThatCannotBeStartedForTheProcessLimitNamesItAndTheFileWaits) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the server as a user of its own, whose processes the "
                        "limit counts without the test's";
    }
    CIntakeFolders folders;
    folders.MakeRollDatabase("korvel_ww1.sl3");
    folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
    const std::string sSettings = folders / "korvelwall.ini";
    WriteFile(sSettings, "[KorvelWallServer]\nPathDatabase=" + folders.DatabaseFolder() +
                             "\nPathCsvDropFolder=" + folders.DropFolder() + "\n");
    OpenToEveryone(std::filesystem::path(folders.DatabaseFolder()).parent_path());
    OpenToEveryone(std::filesystem::path(folders.DropFolder()).parent_path());
    // Gives a number from 70000 to 89999 that depends on the test's process: process 123456 gives
    // 70000 + 3456 = 73456. Test processes running side by side thus seldom share a user, and with
    // it a count of threads.
    const uid_t iUser = 70000 + static_cast<uid_t>(::getpid() % 20000);
    const auto runAsUser = [&](int iProcesses) {
        return RunLimited({"--nproc=" + QString::number(iProcesses)},
                          {"--headless", "--once", "--config", QString::fromStdString(sSettings)},
                          [iUser](QProcess& process) {
                              // Runs in the child between fork and exec. The groups are changed
                              // first, since setuid takes away the right to change them. On
                              // failure _exit leaves without running the test's own exit handlers,
                              // and 127 counts as a failed start.
                              process.setChildProcessModifier([iUser] {
                                  if (::setgroups(0, nullptr) != 0 || ::setgid(iUser) != 0 ||
                                      ::setuid(iUser) != 0) {
                                      ::_exit(127);
                                  }
                              });
                          });
    };
    // If the server needs two threads, the run with 1 fails and the run with 2 succeeds, so
    // iThreads ends at 2. The cap of 16 ends the search when something else keeps the server from
    // starting.
    int iThreads = 1;
    while (iThreads < 16 && runAsUser(iThreads).iExitCode != 0) {
        ++iThreads;
    }
    ASSERT_LT(iThreads, 16) << "the server does not start as user " << iUser;

    // Delivered only after the search, whose runs would otherwise have needed a process for the
    // shell and found a higher number.
    WriteOldFile(folders.Drop("roll.csv"), "ID|Last\n1|Smith\n");
    OpenToEveryone(std::filesystem::path(folders.DropFolder()).parent_path());
    const CRun run = runAsUser(iThreads);
    EXPECT_FALSE(run.bCrashed) << run.sErrorOutput;
    EXPECT_EQ(run.iExitCode, 1) << run.sErrorOutput;
    // The newlines at both ends require the message to stand as a line of its own.
    EXPECT_NE(run.sErrorOutput.find("\nResource temporarily unavailable: the limit on processes "
                                    "and threads of user " +
                                    std::to_string(iUser) + " (" + std::to_string(iThreads) +
                                    ") is reached; raise it with ulimit -u, or TasksMax= and "
                                    "LimitNPROC= in the service's unit\n"),
              std::string::npos)
        << run.sErrorOutput;
    // The snapshot's copy, refused a thread of its own by the same limit, is made on the
    // importing thread instead.
    EXPECT_EQ(run.sErrorOutput.find("could not take a snapshot"), std::string::npos)
        << run.sErrorOutput;
    // The file is kept for a later pass and the roll has no row, so nothing was half imported.
    EXPECT_EQ(folders.DropFolderNames(), std::vector<std::string>{"roll.csv"});
    EXPECT_TRUE(SelectTexts(folders.Roll("korvel_ww1.sl3"), "select id from nominalroll").empty());
}

} // namespace
