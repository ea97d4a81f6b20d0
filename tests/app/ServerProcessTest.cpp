/*
 * Runs the built server as a child process and judges it from outside: by exit code, output, log
 * lines, signals, and what is left in the databases and drop folder. The fixture owns the process
 * and gathers its error output in one string; WaitForLogLine reads on until a line appears and
 * moves a mark past it, so successive waits also check the order. Tests write a settings file and
 * start the server, then signal it or let --once end it. Between runs in one test, ClearOutput
 * resets the text and the mark together.
 */
#include "IntakeFolders.h"
#include "NotifySocket.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMilliseconds = 60000;

// One conflict, WW1, whose roll holds Smith, at the wall's first place with poppy 42. Returns
// the roll database's path.
std::string MakeOneConflict(const CIntakeFolders& folders) {
    const std::string sRoll = folders.Roll("korvel_ww1.sl3");
    RunSql(folders.DatabaseFolder() + "/metadata.sl3",
           "insert into config values ('09:00', '17:00');"
           "insert into conflict (name, database_file) values ('WW1', 'korvel_ww1.sl3');");
    folders.MakeRollDatabase("korvel_ww1.sl3");
    // The wall row gives nominalroll_id 1 the display_index 1 and the poppy_id 42, which later
    // queries print as 1:1:42.
    RunSql(sRoll, "insert into nominalroll (id, last_name) values (1, 'Smith');"
                  "insert into wall values (1, 1, 42, '2026-11-11');");
    return sRoll;
}

// Runs the built server in a working folder of its own inside a temporary folder, so that its
// default paths ("../database" and so on) stay inside the temporary folder too.
class ServerProcessTest : public testing::Test {
protected:
    ServerProcessTest() {
        std::filesystem::create_directory(m_workingFolder);
        m_process.setWorkingDirectory(QString::fromStdString(m_workingFolder.string()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these variables a run depends neither on the desktop the tests are started from
        // nor on its Qt platform; a case that wants a window sets QT_QPA_PLATFORM itself.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        m_process.setProcessEnvironment(environment);
        // waitForReadyRead reports on the current read channel, and the log goes to standard
        // error; on the default channel the waits would miss it.
        m_process.setReadChannel(QProcess::StandardError);
    }

    // The folders the default settings name, next to the working folder: a database folder with
    // an empty metadata database and a drop folder, so that a start-up logs no error.
    void MakeDefaultFolders() {
        std::filesystem::create_directory(m_folder.Path() / "database");
        std::filesystem::create_directory(m_folder.Path() / "csv_drop_folder");
        RunSql(m_folder / "database/metadata.sl3", ReadFile(KORVEL_SCHEMA_DIR "/metadata.sql"));
    }

    // A settings file in the working folder that names the intake's folders and the shell.
    void WriteSettings(const CIntakeFolders& folders,
                       const std::string& sShell = "/usr/bin/sqlite3") const {
        WriteFile((m_workingFolder / "korvelwallserversetup.ini").string(),
                  "[KorvelWallServer]\nPathDatabase=" + folders.DatabaseFolder() +
                      "\nPathCsvDropFolder=" + folders.DropFolder() + "\nPathSqliteCmd=" + sShell +
                      "\n");
    }

    void Start(const QStringList& arguments) {
        m_process.start(KORVELWALL_SERVER_BINARY, arguments);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with its next statement.
        ASSERT_TRUE(m_process.waitForStarted(kWaitMilliseconds));
    }

    // Waits for the line to be logged after the line waited for before.
    void WaitForLogLine(const std::string& sLine) {
        std::size_t iFound = std::string::npos;
        // Text that has already arrived is searched first, so a line logged before the call does
        // not cause a wait. The time limit applies to the gap between two pieces of output, not to
        // the whole wait.
        while ((iFound = FindLine(sLine)) == std::string::npos) {
            ASSERT_TRUE(m_process.waitForReadyRead(kWaitMilliseconds))
                << "waiting for: " << sLine << "\n"
                << m_sErrorOutput;
            m_sErrorOutput += m_process.readAllStandardError().toStdString();
        }
        // Moves the mark past the line and its newline: a line of 3 characters found at 10 puts it
        // at 14. The same text is then found again only if it is logged anew.
        m_iLinesSeen = iFound + sLine.size() + 1;
    }

    // Finds whole lines only. Looking for "file A" in "my file A\nfile A\n", the hit at 3 follows
    // a space and is passed over, and the one at 10 follows a newline and is returned.
    std::size_t FindLine(const std::string& sLine) const {
        for (std::size_t i = m_sErrorOutput.find(sLine + "\n", m_iLinesSeen);
             i != std::string::npos; i = m_sErrorOutput.find(sLine + "\n", i + 1)) {
            if (i == 0 || m_sErrorOutput[i - 1] == '\n') {
                return i;
            }
        }
        return std::string::npos;
    }

    // The two belong together: a mark left beyond the end of the emptied text would hide the first
    // lines of the next run.
    void ClearOutput() {
        m_sErrorOutput.clear();
        m_iLinesSeen = 0;
    }

    void Signal(int iSignal) {
        // Needs a running server. Once it has ended, processId() is 0, which kill takes to mean
        // the test's own process group.
        ASSERT_EQ(::kill(static_cast<pid_t>(m_process.processId()), iSignal), 0);
    }

    // Takes effect with the next Start; a server that is already running keeps the environment it
    // was launched with.
    void SetEnvironmentVariable(const QString& sName, const QString& sValue) {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(sName, sValue);
        m_process.setProcessEnvironment(environment);
    }

    void WaitForExit() {
        ASSERT_TRUE(m_process.waitForFinished(kWaitMilliseconds));
        // What the server wrote after the last wait is still in the pipe's buffer, and the
        // shutdown line is usually part of it.
        m_sErrorOutput += m_process.readAllStandardError().toStdString();
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream text(m_sErrorOutput);
        for (std::string sLine; std::getline(text, sLine);) {
            lines.push_back(sLine);
        }
        return lines;
    }

    CTempFolder m_folder;
    // Built from m_folder, so it has to be declared after it. As m_folder is declared first, the
    // folder also outlives the process object.
    std::filesystem::path m_workingFolder = m_folder.Path() / "work";
    QProcess m_process;
    std::string m_sErrorOutput;
    // An offset in characters into m_sErrorOutput, not a number of lines: the search for the next
    // line starts there.
    std::size_t m_iLinesSeen = 0;
};

// A database folder with the roll database of one conflict whose nominal roll is mapped, a drop
// folder, and a settings file that names them: in the working folder, or, for --config, in a
// folder of its own with the paths relative to it.
class CServedFolders {
public:
    static constexpr const char* kRoll = "korvel_ww1.sl3";
    static constexpr const char* kRollCsv = "korvel_ww1.csv";

    // With bRelativePaths the settings file names its folders relative to itself, so a server that
    // resolved them against its working folder would not find them.
    CServedFolders(const std::filesystem::path& settingsFile, bool bRelativePaths)
        : m_settingsFile(settingsFile), m_bRelativePaths(bRelativePaths) {
        m_folders.MakeRollDatabase(kRoll);
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
               "insert into config values ('9:00', '17:00');"
               "insert into conflict (name, database_file) values ('WW1', 'korvel_ww1.sl3');");
        m_folders.Map(kRollCsv, kRoll, "nominalroll", "ID,Last", "id,last_name");
        std::filesystem::create_directories(settingsFile.parent_path());
        WriteSettings(m_folders.DropFolder());
    }

    const CIntakeFolders& Folders() const { return m_folders; }
    std::string SettingsFile() const { return m_settingsFile.string(); }

    // Names the served database folder whatever drop folder is given. The reload tests call it
    // again to change only the drop folder under a running server.
    void WriteSettings(const std::string& sDropFolder) const {
        WriteFile(SettingsFile(),
                  "[KorvelWallServer]\nPathDatabase=" + InFile(m_folders.DatabaseFolder()) +
                      "\nPathCsvDropFolder=" + InFile(sDropFolder) + "\n");
    }

    // The order by makes the result comparable with a fixed list, whatever order the rows were
    // stored in.
    std::vector<std::string> NominalRoll() const {
        return SelectTexts(m_folders.Roll(kRoll),
                           "select id || '|' || last_name from nominalroll order by id");
    }

private:
    // A settings file in /a/etc and a folder /b/drop give "../../b/drop".
    std::string InFile(const std::string& sPath) const {
        return m_bRelativePaths
                   ? std::filesystem::relative(sPath, m_settingsFile.parent_path()).string()
                   : sPath;
    }

    CIntakeFolders m_folders;
    std::filesystem::path m_settingsFile;
    bool m_bRelativePaths;
};

constexpr const char* kRollContent = "ID|Last\n1|Smith\n2|Brown\n";
// The rows of kRollContent in the form in which NominalRoll returns them.
const std::vector<std::string> kImportedRoll = {"1|Smith", "2|Brown"};

TEST_F(ServerProcessTest, OnceStartsUpAndShutsDownInOrderWithoutCreatingASettingsFile) {
    MakeDefaultFolders();
    // The headless run comes first, because the platform set for the window stays in the
    // environment of m_process.
    for (const bool bWithWindow : {false, true}) {
        SCOPED_TRACE(bWithWindow ? "with the window" : "headless");
        ClearOutput();
        if (bWithWindow) {
            QProcessEnvironment environment = m_process.processEnvironment();
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            m_process.setProcessEnvironment(environment);
        }
        Start(bWithWindow ? QStringList{"--once"} : QStringList{"--headless", "--once"});
        WaitForExit();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        // With a window, Qt may write notes of its own before the server's first line.
        const auto started = std::find(lines.begin(), lines.end(), "Application started");
        EXPECT_TRUE(bWithWindow ? started != lines.end() : started == lines.begin());
        EXPECT_EQ(lines.back(), "Application shutdown");
        // The server ran on its default settings and must not write them out as a file.
        EXPECT_FALSE(std::filesystem::exists(m_workingFolder / "korvelwallserversetup.ini"));
    }
}

TEST_F(ServerProcessTest, WithoutADisplayItRunsHeadlessAndSaysSo) {
    MakeDefaultFolders();
    // The fixture has removed both display variables, so leaving out --headless is enough to bring
    // this about.
    Start({"--once"});
    WaitForExit();
    EXPECT_EQ(m_process.exitCode(), 0);
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "No display found (DISPLAY and WAYLAND_DISPLAY are not set): running headless");
    EXPECT_EQ(lines[1], "Application started");
    EXPECT_EQ(lines.back(), "Application shutdown");
}

TEST_F(ServerProcessTest, UnderTheJournalEachLineStartsWithThePriorityOfItsLevel) {
    MakeDefaultFolders();
    // The stray file brings about a warning, and the conflict whose path leads out of the folder
    // an error. With the start and shutdown lines, the three levels occur in a single run.
    WriteOldFile(m_folder / "csv_drop_folder/stray.txt", "not a roll\n");
    RunSql(m_folder / "database/metadata.sl3",
           "insert into conflict (name, database_file) values ('WW0', '../outside.sl3');");
    const std::string sWarning = "CsvLoader did not know what to do with file:stray.txt";
    const std::string sError = "CDatabase refused conflict WW0: database_file must name a file "
                               "inside the database folder";
    // The last three fields are the prefixes expected before an info, a warning and an error line;
    // they are empty where the journal is not in use.
    struct Case {
        const char* sCondition;
        std::optional<QString> journalStream;
        std::string sInfo, sWarning, sError;
    };
    const Case cases[] = {
        {"JOURNAL_STREAM set", "8:123456", "<6>", "<4>", "<3>"},
        {"JOURNAL_STREAM not set", std::nullopt, "", "", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        ClearOutput();
        QProcessEnvironment environment = m_process.processEnvironment();
        // Removed first, because the test may itself run under a service that has set it; the
        // second case would then not be what it says.
        environment.remove("JOURNAL_STREAM");
        if (testCase.journalStream) {
            environment.insert("JOURNAL_STREAM", *testCase.journalStream);
        }
        m_process.setProcessEnvironment(environment);
        Start({"--headless", "--once"});
        WaitForExit();
        // The refused conflict is logged as an error, and with --once that makes the exit code 1.
        EXPECT_EQ(m_process.exitCode(), 1);
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), testCase.sInfo + "Application started");
        EXPECT_EQ(lines.back(), testCase.sInfo + "Application shutdown");
        auto has = [&lines](const std::string& sLine) {
            return std::find(lines.begin(), lines.end(), sLine) != lines.end();
        };
        EXPECT_TRUE(has(testCase.sWarning + sWarning)) << m_sErrorOutput;
        EXPECT_TRUE(has(testCase.sError + sError)) << m_sErrorOutput;
        // The checks above look at four known lines; this one finds a line that was written
        // without any prefix.
        if (testCase.journalStream) {
            for (const auto& sLine : lines) {
                EXPECT_TRUE(sLine.starts_with("<3>") || sLine.starts_with("<4>") ||
                            sLine.starts_with("<6>"))
                    << sLine;
            }
        }
    }
}

TEST_F(ServerProcessTest, TerminationSignalsRunTheNormalTeardown) {
    struct Case {
        int iSignal;
        bool bWithWindow;
    };
    const Case cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}, {SIGINT, true}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.iSignal);
        SCOPED_TRACE(testCase.bWithWindow ? "with the window" : "headless");
        ClearOutput();
        QProcessEnvironment environment = m_process.processEnvironment();
        // Undoes what an earlier case with a window set, so that the result does not depend on the
        // order of the table.
        environment.remove("QT_QPA_PLATFORM");
        if (testCase.bWithWindow) {
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        }
        m_process.setProcessEnvironment(environment);
        Start(testCase.bWithWindow ? QStringList{} : QStringList{"--headless"});
        // A signal sent right after the launch could arrive before the server watches for it and
        // end the process by default.
        WaitForLogLine("Application started");
        Signal(testCase.iSignal);
        WaitForExit();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        ASSERT_FALSE(LogLines().empty());
        EXPECT_EQ(LogLines().back(), "Application shutdown");
    }
}

TEST_F(ServerProcessTest, HelpVersionAndUnknownOptions) {
    // The two strings are beginnings, compared over their own length. An empty one therefore says
    // nothing about its stream.
    struct Case {
        QStringList arguments;
        int iExitCode;
        std::string sStdoutStart;
        std::string sStderrStart;
    };
    const std::string sMissing = m_folder / "missing.ini";
    const std::string sExclusive = "korvelwall-server: options '--check', '--status', '--restore', "
                                   "'--find' and '--try' exclude each other\n";
    const std::string sTryFile = "korvelwall-server: option '--try' requires a CSV file\n";
    const std::string sFindText =
        "korvelwall-server: option '--find' requires a name or number to look for\n";
    const std::string sDays =
        "korvelwall-server: option '--days' requires a number of days from 1 to 366\n";
    const std::string sDate = "korvelwall-server: option '--date' requires a day as YYYY-MM-DD\n";
    // Some rows stand at a boundary: 0 and 367 days lie just outside 1 to 366, and 2027-02-30 has
    // the right form but is no day of the calendar. "--try --json" shows that a following option
    // is not taken as the missing value, and "--headless=yes" that an option without a value
    // accepts none.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: korvelwall-server [--headless] [--once] [--config PATH]\n", ""},
        {{"--version"}, 0, "korvelwall-server 1.0\n", ""},
        {{"--bogus"}, 2, "", "korvelwall-server: unrecognized argument '--bogus'\n"},
        {{"--config"}, 2, "", "korvelwall-server: option '--config' requires a path\n"},
        {{"--config="}, 2, "", "korvelwall-server: option '--config' requires a path\n"},
        {{"--json"},
         2,
         "",
         "korvelwall-server: option '--json' goes with '--status', '--find' or '--try'\n"},
        {{"--check", "--status"}, 2, "", sExclusive},
        {{"--status", "--restore", "korvel_ww1.sl3"}, 2, "", sExclusive},
        {{"--find", "Smith", "--status"}, 2, "", sExclusive},
        {{"--try", "roll.csv", "--find", "Smith"}, 2, "", sExclusive},
        {{"--try"}, 2, "", sTryFile},
        {{"--try", "--json"}, 2, "", sTryFile},
        {{"--try="}, 2, "", sTryFile},
        {{"--try", "roll.csv", "--days", "3"},
         2,
         "",
         "korvelwall-server: option '--days' goes with '--find'\n"},
        {{"--find"}, 2, "", sFindText},
        {{"--find", "--json"}, 2, "", sFindText},
        {{"--find=", "--json"}, 2, "", sFindText},
        {{"--find", "  "}, 2, "", sFindText},
        {{"--find", "Smith", "--days", "0"}, 2, "", sDays},
        {{"--find", "Smith", "--days=367"}, 2, "", sDays},
        {{"--find", "Smith", "--days", "three"}, 2, "", sDays},
        {{"--days", "3"}, 2, "", "korvelwall-server: option '--days' goes with '--find'\n"},
        {{"--status", "--date", "2027-02-30"}, 2, "", sDate},
        {{"--status", "--date"}, 2, "", sDate},
        {{"--date=2027-04-25"}, 2, "", "korvelwall-server: option '--date' goes with '--status'\n"},
        {{"--headless=yes"}, 2, "", "korvelwall-server: unrecognized argument '--headless=yes'\n"},
        {{"--headless", "--config", QString::fromStdString(sMissing)},
         2,
         "",
         "korvelwall-server: no settings file at '" + sMissing + "'\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.join(' ').toStdString());
        Start(testCase.arguments);
        // Waits without WaitForExit, which would move the error output into m_sErrorOutput and
        // leave nothing for the comparison below.
        ASSERT_TRUE(m_process.waitForFinished(kWaitMilliseconds));
        EXPECT_EQ(m_process.exitCode(), testCase.iExitCode);
        const std::string sOut = m_process.readAllStandardOutput().toStdString();
        const std::string sErr = m_process.readAllStandardError().toStdString();
        EXPECT_EQ(sOut.substr(0, testCase.sStdoutStart.size()), testCase.sStdoutStart);
        EXPECT_EQ(sErr.substr(0, testCase.sStderrStart.size()), testCase.sStderrStart);
        // A request that succeeds must leave standard error empty; the empty beginning in its row
        // would not notice extra text.
        EXPECT_TRUE(testCase.iExitCode != 0 || sErr.empty()) << sErr;
    }
}

TEST_F(ServerProcessTest, ASettingsFileThatIsNoRegularFileStopsTheStartWithALineNamingIt) {
    struct Case {
        const char* sCondition;
        std::function<void(const std::string&)> make;
        const char* sKind;
    };
    const Case cases[] = {
        // A pipe would hold the read up until some writer came, a device never end it.
        {"a named pipe",
         [](const std::string& sPath) { ASSERT_EQ(::mkfifo(sPath.c_str(), 0600), 0); },
         "a named pipe (FIFO)"},
        {"a link to /dev/zero",
         [](const std::string& sPath) { std::filesystem::create_symlink("/dev/zero", sPath); },
         "a character device"},
        {"a folder", [](const std::string& sPath) { std::filesystem::create_directory(sPath); },
         "a folder"},
    };
    // Where the server looks without --config. The loop tries both places, since the file is found
    // in a different way in each.
    const std::string sInWorkingFolder = (m_workingFolder / "korvelwallserversetup.ini").string();
    const std::string sNamed = m_folder / "named.ini";
    for (const auto& testCase : cases) {
        for (const bool bNamed : {false, true}) {
            SCOPED_TRACE(std::string(testCase.sCondition) + (bNamed ? " named by --config" : ""));
            const std::string sPath = bNamed ? sNamed : sInWorkingFolder;
            testCase.make(sPath);
            QStringList arguments{"--headless", "--once"};
            if (bNamed) {
                arguments << "--config" << QString::fromStdString(sPath);
            }
            Start(arguments);
            ASSERT_TRUE(m_process.waitForFinished(kWaitMilliseconds));
            // The same exit code as for a wrong argument, unlike the 1 that follows an error
            // logged during a run.
            EXPECT_EQ(m_process.exitCode(), 2);
            EXPECT_EQ(m_process.readAllStandardError().toStdString(),
                      "korvelwall-server: the settings file '" + sPath + "' is " + testCase.sKind +
                          ", not a regular file; the server reads its settings only from a "
                          "regular file\n");
            // Frees the path for the next kind. For the link this removes the link itself and not
            // the device it points to.
            std::filesystem::remove(sPath);
        }
    }
}

TEST_F(ServerProcessTest, AServerKilledOnceItsShellHasStagedARollLosesNoFileAndNoPoppy) {
    const CIntakeFolders folders;
    const std::string sRoll = folders.Roll("korvel_ww1.sl3");
    folders.MakeRollDatabase("korvel_ww1.sl3");
    folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
    // The earlier roll: Smith keeps his poppy, Brown leaves, Green comes.
    RunSql(sRoll, "insert into nominalroll (id, last_name) values (1, 'Smith'), (2, 'Brown');"
                  "insert into wall values (1, 2, 42, '2026-11-11'), (2, 1, 7, '2026-11-11');");
    WriteOldFile(folders.Drop("roll.csv"), "ID|Last\n1|Smith\n3|Green\n");
    // The first run dies the moment its shell has staged the rows, before they are taken in.
    WriteSettings(folders, folders.ShellWrapper("sqlite3-then-kill-the-server", "",
                                                "[ -e '" + folders / "killed" + "' ] || { touch '" +
                                                    folders / "killed" + "'; kill -9 $PPID; }"));
    // The wrapper kills its parent process, the server, with a signal that cannot be caught, so no
    // teardown runs. It creates the file "killed" beforehand; the second start finds that file and
    // gets a shell that behaves normally.
    Start({"--headless", "--once"});
    WaitForExit();
    ASSERT_EQ(m_process.exitStatus(), QProcess::CrashExit);
    // Roll and wall as they were, together.
    ASSERT_EQ(SelectTexts(sRoll, "select group_concat(last_name) from nominalroll"),
              std::vector<std::string>{"Smith,Brown"});
    // Smith stands at place 2 with poppy 42 and Brown at place 1 with poppy 7. quote() turns a
    // missing poppy into the word NULL; without it the joined text would be null, and group_concat
    // would drop the row.
    ASSERT_EQ(SelectTexts(sRoll, "select group_concat(nominalroll_id || ':' || display_index || "
                                 "':' || quote(poppy_id)) from wall"),
              std::vector<std::string>{"1:2:42,2:1:7"});
    ASSERT_EQ(ChangeIds(sRoll, "wall"), std::vector<std::string>{"0"});

    Start({"--headless", "--once"});
    WaitForExit();
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    // Smith keeps place 2 and poppy 42. Green, with id 3, takes place 1, which Brown has left, and
    // has no poppy yet.
    EXPECT_EQ(SelectTexts(sRoll, "select group_concat(nominalroll_id || ':' || display_index || "
                                 "':' || quote(poppy_id)) from wall"),
              std::vector<std::string>{"1:2:42,3:1:NULL"});
    // It was 0 after the killed run, so the wall was changed once, by the second run alone.
    EXPECT_EQ(ChangeIds(sRoll, "wall"), std::vector<std::string>{"1"});
    EXPECT_TRUE(folders.DropFolderNames().empty());
}

TEST_F(ServerProcessTest, AJournalLeftByAKilledWriteIsRolledBackByTheNextStartForReadersToRead) {
    const CIntakeFolders folders;
    const std::string sRoll = MakeOneConflict(folders);
    WriteSettings(folders);
    // A writer killed half-way through a transaction too large for its page cache: its journal
    // has been synced, so it is hot.
    {
        // Spoken to through pipes, so that the test can stop it at a chosen statement with its
        // transaction still open.
        CChildProcess writer({"/usr/bin/sqlite3", sRoll}, CChildProcess::EStreams::Pipes);
        // A cache of two pages cannot hold the changed row and the 1999 new ones, so SQLite has to
        // write pages to the database before the commit, and syncs the journal ahead of them. The
        // printed word tells the test that the statements have run.
        ASSERT_TRUE(writer.Write(
            "PRAGMA cache_size = 2;\nBEGIN;\nUPDATE nominalroll SET last_name = 'Half';\n"
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO nominalroll (id, last_name) SELECT i, 'Someone' FROM n;\n"
            ".print halfway\n"));
        ASSERT_EQ(writer.ReadLine(), "halfway");
        writer.End();
        // Confirms that the writer was killed: on an ordinary exit sqlite3 would have rolled its
        // transaction back and left no hot journal.
        EXPECT_EQ(writer.Wait().Describe(), "killed by signal 9");
    }
    // What a program that may only read, --status and --check make of the database.
    struct Seen {
        std::string sReader;
        int iStatusExit;
        std::string sStatus;
        std::string sCheck;
    };
    auto look = [&] {
        // The path is passed as $0, so the shell does not split or interpret it. The result is
        // sent to standard error, where a failure is reported too, so that one stream holds
        // whichever of the two comes.
        const CProcessResult reader =
            RunProcess({"/bin/sh", "-c",
                        "/usr/bin/sqlite3 -readonly \"$0\" 'select group_concat(last_name) from "
                        "nominalroll' >&2",
                        sRoll});
        Seen seen{reader.errorOutput.Text(), 0, {}, {}};
        Start({"--status"});
        WaitForExit();
        seen.iStatusExit = m_process.exitCode();
        // The log text is added to the standard output because the complaint may be on either.
        // ClearOutput then keeps it out of the next run's text.
        seen.sStatus = m_process.readAllStandardOutput().toStdString() + m_sErrorOutput;
        ClearOutput();
        Start({"--check"});
        WaitForExit();
        seen.sCheck = m_process.readAllStandardOutput().toStdString();
        ClearOutput();
        return seen;
    };
    const Seen before = look();
    // Rolling the journal back means writing to the database, which a read-only connection cannot
    // do, so even a plain select fails.
    EXPECT_NE(before.sReader.find("attempt to write a readonly database"), std::string::npos)
        << before.sReader;
    EXPECT_EQ(before.iStatusExit, 1);
    EXPECT_NE(before.sStatus.find(sRoll + " has a hot journal"), std::string::npos)
        << before.sStatus;
    EXPECT_NE(before.sCheck.find("warning: conflict `WW1`: " + sRoll + " has a hot journal, " +
                                 sRoll + "-journal, left by a write that did not finish"),
              std::string::npos)
        << before.sCheck;
    EXPECT_NE(before.sCheck.find("which the next start of the server does"), std::string::npos);

    // An ordinary start with no file to import; the rollback has to come from the start-up itself.
    Start({"--headless", "--once"});
    WaitForExit();
    EXPECT_EQ(m_process.exitCode(), 0) << m_sErrorOutput;
    const auto lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "rolled back an import that did not finish in korvel_ww1.sl3"),
              lines.end())
        << m_sErrorOutput;
    // look() adds m_sErrorOutput to what --status prints, so this run's log must not be left in
    // it.
    ClearOutput();

    const Seen after = look();
    EXPECT_EQ(after.sReader, "Smith\n");
    EXPECT_EQ(after.iStatusExit, 0) << after.sStatus;
    EXPECT_EQ(after.sCheck.find("hot journal"), std::string::npos) << after.sCheck;
    // One row named Smith: neither the update to Half nor any of the 1999 added rows has survived.
    EXPECT_EQ(SelectTexts(sRoll, "select count(*) || ' ' || group_concat(last_name) from "
                                 "nominalroll"),
              std::vector<std::string>{"1 Smith"});
}

TEST_F(ServerProcessTest, OnceTellsThroughItsExitStatusWhetherAnErrorWasLogged) {
    struct Case {
        const char* sCondition;
        const char* sCsv;
        int iExitCode;
    };
    // The second file has the heading Name where the map asks for Last, so its import fails and
    // logs an error.
    const Case cases[] = {
        {"an import that succeeds", "ID|Last\n1|Smith\n", 0},
        {"an import that fails", "ID|Name\n1|Smith\n", 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        // Made anew for each case, and named by a new settings file, so that the second case does
        // not meet the roll or the file of the first.
        const CIntakeFolders folders;
        folders.MakeRollDatabase("korvel_ww1.sl3");
        folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
        WriteOldFile(folders.Drop("roll.csv"), testCase.sCsv);
        WriteSettings(folders);
        Start({"--headless", "--once"});
        WaitForExit();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), testCase.iExitCode) << m_sErrorOutput;
    }
}

TEST_F(ServerProcessTest, ARollDatabaseTheServerMayNotWriteIsNamedWithTheUserOnceAPass) {
    const CIntakeFolders folders;
    const std::string sRoll = folders.Roll("korvel_ww1.sl3");
    folders.MakeRollDatabase("korvel_ww1.sl3");
    folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
    WriteOldFile(folders.Drop("roll.csv"), kRollContent);
    WriteSettings(folders);
    for (const std::string& sFolder : {folders.DatabaseFolder(), folders.DropFolder()}) {
        OpenToEveryone(std::filesystem::path(sFolder).parent_path());
    }
    OpenToEveryone(m_folder.Path());
    // Has to follow the opening of the folders, which could give the write permission back. The
    // folder stays writable, so the roll database itself is the only obstacle.
    std::filesystem::permissions(sRoll, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    // Root may write whatever the permission bits say, so the server has to run as an ordinary
    // user for the failure to occur.
    RunWithoutPrivileges(m_process);
    Start({"--headless", "--once"});
    WaitForExit();
    EXPECT_EQ(m_process.exitCode(), 1);
    const std::string sAdvice = "`" + sRoll + "` is not writable by user `" +
                                UnprivilegedUserName() + "`; give that user write permission on it";
    const auto lines = LogLines();
    // The first failure says what to do; the second, for the same cause in the same pass, does not
    // say it again.
    const std::string sFirstFailure =
        "exception import csv file korvel_ww1.sl3: Attempt to write a "
        "readonly database: attempt to write a readonly database";
    const auto itFailure = std::find(lines.begin(), lines.end(), sFirstFailure);
    ASSERT_NE(itFailure, lines.end()) << m_sErrorOutput;
    // Guards the next check, which reads the line after the failure.
    ASSERT_NE(itFailure + 1, lines.end());
    EXPECT_EQ(*(itFailure + 1), sAdvice);
    // The search starts at the first failure, so this line is only accepted after it.
    EXPECT_NE(std::find(itFailure, lines.end(),
                        "unable to import csv file: " + folders.Drop("roll.csv") +
                            " database: korvel_ww1.sl3"),
              lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), sAdvice), 1) << m_sErrorOutput;
    // The file that could not be imported stays where it was.
    EXPECT_EQ(folders.DropFolderNames(), std::vector<std::string>{"roll.csv"});
}

TEST_F(ServerProcessTest, ASecondServerOnTheSameDatabaseFolderStopsAndNamesTheFirst) {
    const CIntakeFolders folders;
    WriteSettings(folders);
    // A process of its own, since m_process runs the second server. Both have the same working
    // folder and so read the same settings file.
    QProcess first;
    first.setWorkingDirectory(m_process.workingDirectory());
    first.setProcessEnvironment(m_process.processEnvironment());
    first.setReadChannel(QProcess::StandardError);
    first.start(KORVELWALL_SERVER_BINARY, {"--headless"});
    ASSERT_TRUE(first.waitForStarted(kWaitMilliseconds));
    std::string sFirstOutput;
    // Waits until the first server has come to its loader, so that it already has the folder when
    // the second one starts.
    while (sFirstOutput.find("CCsvLoader full path:") == std::string::npos) {
        ASSERT_TRUE(first.waitForReadyRead(kWaitMilliseconds)) << sFirstOutput;
        sFirstOutput += first.readAllStandardError().toStdString();
    }

    Start({"--headless", "--once"});
    WaitForExit();
    EXPECT_EQ(m_process.exitCode(), 1);
    const auto lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "the database folder " + folders.DatabaseFolder() +
                            " is served by another korvelwall-server (process " +
                            std::to_string(first.processId()) + "); stop that one first"),
              lines.end())
        << m_sErrorOutput;
    EXPECT_EQ(lines.back(), "Application shutdown");

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(kWaitMilliseconds));
    // The first server was not harmed by the second one's attempt and still ends in the normal
    // way.
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ServerProcessTest, ASignalDuringAnImportEndsTheServerWithTheFileEitherImportedOrUntouched) {
    struct Case {
        const char* sCondition;
        const char* sBefore; // run by the shell wrapper before and after the real shell
        const char* sAfter;
        // Whether the import is in; none where the signal and the server's commit race, so that
        // either is right as long as roll, wall and file agree.
        std::optional<bool> bImported;
    };
    // $PPID is the server, because it is the wrapper's parent. In the first case the signal is
    // sent before the real shell has read a row, so the import must not be in. In the second the
    // rows are staged, and the server may or may not commit before it notices the signal.
    const Case cases[] = {
        {"while the shell reads the file", "kill -TERM $PPID", "", false},
        {"once the shell has staged the rows", "", "kill -TERM $PPID", std::nullopt},
    };
    // What the database and the drop folder hold with the import in, and without it.
    struct Outcome {
        std::vector<std::string> asWall;
        std::vector<std::string> asNames;
        std::vector<std::string> asDropFolder;
        // Compares the three lists together, so a mixture, such as the new roll with the file
        // still in the folder, equals neither outcome.
        bool operator==(const Outcome&) const = default;
    };
    // With Brown added, Smith moves from place 1 to place 2 and keeps poppy 42, while Brown gets
    // place 1 without a poppy. The wall and the roll each yield one row, and the drop folder is
    // empty.
    const Outcome imported{{"1:2:42,2:1:NULL"}, {"2"}, {}};
    const Outcome untouched{{"1:1:42"}, {"1"}, {"roll.csv"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        ClearOutput();
        const CIntakeFolders folders;
        const std::string sRoll = MakeOneConflict(folders);
        folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
        WriteSettings(folders, folders.ShellWrapper("sqlite3-and-a-signal", testCase.sBefore,
                                                    testCase.sAfter));
        Start({"--headless"});
        // The last line of the start-up: from here on the intake runs on its own thread.
        WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");
        // Delivered only now, so the signal meets an import on the intake's thread and not the
        // pass made during start-up.
        folders.Deliver("roll.csv", "ID|Last\n1|Smith\n2|Brown\n");
        WaitForExit();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_EQ(LogLines().back(), "Application shutdown");
        const Outcome outcome{
            SelectTexts(sRoll, "select group_concat(nominalroll_id || ':' || display_index || ':' "
                               "|| quote(poppy_id)) from wall"),
            SelectTexts(sRoll, "select count(*) from nominalroll"), folders.DropFolderNames()};
        // Asks whether the case prescribes a result, not what it is: an optional that holds false
        // is still true here.
        if (testCase.bImported) {
            EXPECT_TRUE(outcome == (*testCase.bImported ? imported : untouched));
        } else {
            EXPECT_TRUE(outcome == imported || outcome == untouched);
        }
    }
}

TEST_F(ServerProcessTest, ASignalEndsAShellThatHangsAtOnceAlsoInTheStartUpPass) {
    struct Case {
        const char* sCondition;
        bool bBeforeStart; // the file lies in the folder before the server starts
        int iSignal;
    };
    const Case cases[] = {
        {"SIGTERM in the start-up pass", true, SIGTERM},
        {"SIGINT in a later pass", false, SIGINT},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        ClearOutput();
        const CIntakeFolders folders;
        const std::string sRoll = MakeOneConflict(folders);
        folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
        // The shell tells its process and waits for what never comes.
        const std::string sNever = folders / "never";
        // Nobody opens this pipe for writing, so the wrapper blocks as it tries to open it for
        // reading.
        ASSERT_EQ(::mkfifo(sNever.c_str(), 0600), 0);
        const std::string sPidFile = folders / "shell";
        // The process number is written under another name and then moved into place, so a file
        // that exists is also complete.
        const std::string sShell = folders.ShellWrapper(
            "sqlite3-that-hangs", "echo $$ > '" + sPidFile + ".part'; mv '" + sPidFile +
                                      ".part' '" + sPidFile + "'; read x < '" + sNever + "'");
        WriteSettings(folders, sShell);
        // The start-up pass takes the file in before start-up is over. In the other case the test
        // first waits for the last start-up line, so that the file meets the intake thread.
        if (testCase.bBeforeStart) {
            WriteOldFile(folders.Drop("roll.csv"), "ID|Last\n1|Smith\n2|Brown\n");
        }
        Start({"--headless"});
        if (!testCase.bBeforeStart) {
            WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");
            folders.Deliver("roll.csv", "ID|Last\n1|Smith\n2|Brown\n");
        }
        // Written by the shell as it starts, whatever the server logs.
        while (!std::filesystem::exists(sPidFile)) {
            std::this_thread::yield();
        }
        // Cuts the number at its newline: "4711\n" gives "/proc/4711", an entry that exists as
        // long as the process does.
        const std::string sShellProcess =
            "/proc/" + ReadFile(sPidFile).substr(0, ReadFile(sPidFile).find('\n'));
        Signal(testCase.iSignal);
        WaitForExit();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_EQ(LogLines().back(), "Application shutdown");
        // An import broken off by the shutdown is not reported as one that failed.
        EXPECT_EQ(m_sErrorOutput.find("unable to import"), std::string::npos) << m_sErrorOutput;
        // The shell went with the server; the file and the roll are as they were.
        EXPECT_FALSE(std::filesystem::exists(sShellProcess));
        EXPECT_EQ(folders.DropFolderNames(), std::vector<std::string>{"roll.csv"});
        EXPECT_EQ(SelectTexts(sRoll, "select count(*) from nominalroll"),
                  std::vector<std::string>{"1"});
        EXPECT_TRUE(folders.ImportFilesLeft().empty());
    }
}

TEST_F(ServerProcessTest, SighupAppliesAChangedDropFolderAndTheServerGoesOn) {
    for (const bool bConfigOption : {false, true}) {
        SCOPED_TRACE(bConfigOption ? "--config with relative paths" : "the working folder's file");
        ClearOutput();
        const CTempFolder configFolder;
        // The first round uses the settings file in the working folder, the second one elsewhere
        // with relative paths. A reload has to find the file again and resolve its paths in both.
        const CServedFolders served(bConfigOption ? configFolder.Path() / "etc" / "server.ini"
                                                  : m_workingFolder / "korvelwallserversetup.ini",
                                    bConfigOption);
        const std::string sNewDrop = served.Folders() / "new drop";
        std::filesystem::create_directory(sNewDrop);
        Start(bConfigOption ? QStringList{"--headless", "--config",
                                          QString::fromStdString(served.SettingsFile())}
                            : QStringList{"--headless"});
        WaitForLogLine("CCsvLoader full path:" + served.Folders().DropFolder());
        // The last line of start-up: the wall is still empty, and so is its schedule.
        WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");

        // An unchanged file rebuilds nothing: the reload's line is all there is.
        const std::string sReloaded = "Settings reloaded from " + served.SettingsFile();
        // The text between this mark and the one after the wait has to be the reload's line and
        // nothing else; a loader or schedule that had been rebuilt would have logged something in
        // between.
        const std::size_t iBeforeReload = m_iLinesSeen;
        Signal(SIGHUP);
        WaitForLogLine(sReloaded);
        EXPECT_EQ(m_sErrorOutput.substr(iBeforeReload, m_iLinesSeen - iBeforeReload),
                  sReloaded + "\n");

        served.WriteSettings(sNewDrop);
        Signal(SIGHUP);
        // The loader for the new folder has to appear before the line that reports the reload,
        // since the second wait starts after the first match.
        WaitForLogLine("CCsvLoader full path:" + sNewDrop);
        WaitForLogLine(sReloaded);
        const std::string sDelivered = sNewDrop + "/" + CServedFolders::kRollCsv;
        WriteFile(sDelivered, kRollContent);
        // The file is deleted first and the schedule updated after it, so once both lines are
        // there the import is complete.
        WaitForLogLine("file Deleted:" + sDelivered);
        WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");
        EXPECT_EQ(m_process.state(), QProcess::Running);

        // Stopped before the databases are read, so that nothing holds them.
        Signal(SIGTERM);
        WaitForExit();
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_EQ(served.NominalRoll(), kImportedRoll);
        // The new folder was not merely named in the log: the file put there was taken in and
        // removed.
        EXPECT_FALSE(std::filesystem::exists(sDelivered));
        EXPECT_EQ(LogLines().back(), "Application shutdown");
    }
}

TEST_F(ServerProcessTest, SighupKeepsTheDatabasesInUseWhenTheNewFolderCannotBeServed) {
    // The folders made below lie beside the served ones, and each of them fails as a database
    // folder for a different reason.
    const CServedFolders served(m_workingFolder / "korvelwallserversetup.ini", false);
    const CIntakeFolders& folders = served.Folders();
    const std::string sEmpty = folders / "empty";
    std::filesystem::create_directory(sEmpty);
    const std::string sBroken = folders / "broken";
    std::filesystem::create_directory(sBroken);
    // The file is there under the right name but is no SQLite database, so the failure comes from
    // opening it and not from a missing file.
    WriteFile(sBroken + "/metadata.sl3", "not a database");
    Start({"--headless"});
    WaitForLogLine("CCsvLoader full path:" + folders.DropFolder());
    WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");

    struct Case {
        std::string sDatabaseFolder;
        std::string sWhy;
    };
    const Case cases[] = {
        {folders / "nowhere", "the database folder " + folders / "nowhere" + " does not exist"},
        {sEmpty, "there is no metadata.sl3 in the database folder " + sEmpty},
        {sBroken, sBroken + "/metadata.sl3 cannot be opened: File opened that is not a database "
                            "file: file is not a database"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sDatabaseFolder);
        // Written out by hand, because WriteSettings would name the database folder that can be
        // served.
        WriteFile(served.SettingsFile(),
                  "[KorvelWallServer]\nPathDatabase=" + testCase.sDatabaseFolder +
                      "\nPathCsvDropFolder=" + folders.DropFolder() + "\n");
        Signal(SIGHUP);
        // The same mark serves the three cases, so each refusal has to be logged anew for its own
        // signal.
        WaitForLogLine("the settings of " + served.SettingsFile() +
                       " are not applied: " + testCase.sWhy +
                       "; the server goes on with the database folder " + folders.DatabaseFolder());
    }
    // The server goes on with the old databases and drop folder.
    const std::string sDelivered = folders.Drop(CServedFolders::kRollCsv);
    WriteFile(sDelivered, kRollContent);
    WaitForLogLine("file Deleted:" + sDelivered);
    WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");
    EXPECT_EQ(served.NominalRoll(), kImportedRoll);
    // Has to come before the reload below, which does succeed and logs this line.
    EXPECT_EQ(m_sErrorOutput.find("Settings reloaded from"), std::string::npos);

    // A drop folder that does not exist yet is applied, with a warning.
    const std::string sLaterDrop = folders / "later drop";
    // Names the served database folder again, so the missing drop folder is the only thing out of
    // the ordinary.
    served.WriteSettings(sLaterDrop);
    Signal(SIGHUP);
    WaitForLogLine("the drop folder " + sLaterDrop +
                   " does not exist; its files are imported once it appears");
    WaitForLogLine("Settings reloaded from " + served.SettingsFile());
    Signal(SIGTERM);
    WaitForExit();
    EXPECT_EQ(m_process.exitCode(), 0);
}

// A settings file that is there but cannot be read would read as the defaults: folders nobody
// named. The server keeps the settings in use until the file can be read again.
TEST_F(ServerProcessTest, SighupKeepsTheSettingsInUseWhileTheFileCannotBeRead) {
    const CServedFolders served(m_workingFolder / "korvelwallserversetup.ini", false);
    const CIntakeFolders& folders = served.Folders();
    const std::string sNewDrop = folders / "new drop";
    std::filesystem::create_directory(sNewDrop);
    const std::string sSettings = served.SettingsFile();
    const std::string sAside = sSettings + ".aside";
    Start({"--headless"});
    WaitForLogLine("CCsvLoader full path:" + folders.DropFolder());
    WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");
    const pid_t server = static_cast<pid_t>(m_process.processId());
    rlimit descriptors{};
    // Remembers the server's limits, because the first case lowers them and has to put them back.
    ASSERT_EQ(::prlimit(server, RLIMIT_NOFILE, nullptr, &descriptors), 0);

    // make brings the obstacle about and undo removes it; sCause is the reason the server is
    // expected to log in between.
    struct Case {
        const char* sName;
        std::function<void()> make;
        std::function<void()> undo;
        std::string sCause;
    };
    const Case cases[] = {
        // Standard input, output and error stay open: the server can open nothing more.
        {"the descriptors used up",
         [&] {
             // Descriptors 0 to 2 are taken, and a limit of 3 allows no higher number, so the next
             // open fails. The hard limit stays as it was, which lets undo raise the soft one
             // again without special rights.
             const rlimit usedUp{3, descriptors.rlim_max};
             ASSERT_EQ(::prlimit(server, RLIMIT_NOFILE, &usedUp, nullptr), 0);
         },
         [&] { ASSERT_EQ(::prlimit(server, RLIMIT_NOFILE, &descriptors, nullptr), 0); },
         "Too many open files: the server has as many files open as its descriptor limit allows "
         "(3); raise it with ulimit -n, or LimitNOFILE= in the service's unit"},
        {"a folder in its place",
         [&] {
             // The file is moved away, not deleted, and undo takes the two steps back in reverse
             // order, because the folder has to go before the file can return to its name.
             std::filesystem::rename(sSettings, sAside);
             std::filesystem::create_directory(sSettings);
         },
         [&] {
             std::filesystem::remove(sSettings);
             std::filesystem::rename(sAside, sSettings);
         },
         "Is a directory"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // The file now names a different drop folder, so a server that did read it would log a
        // loader for that folder, which is checked for below.
        served.WriteSettings(sNewDrop);
        testCase.make();
        Signal(SIGHUP);
        WaitForLogLine("the settings of " + sSettings +
                       " are not applied: they cannot be read: " + testCase.sCause +
                       "; the server goes on with the database folder " + folders.DatabaseFolder());
        // Undone before the delivery, since the import has to open files of its own.
        testCase.undo();
        // The old drop folder is still the one served.
        const std::string sDelivered = folders.Drop(CServedFolders::kRollCsv);
        WriteFile(sDelivered, kRollContent);
        WaitForLogLine("file Deleted:" + sDelivered);
        WaitForLogLine("end UpdateSChedule:korvel_ww1.sl3");
        // Searches the output from the start of the server, so a loader that came and went again
        // would be found too.
        EXPECT_EQ(m_sErrorOutput.find("CCsvLoader full path:" + sNewDrop), std::string::npos);
        // Makes the file agree again with the settings the server is still using.
        served.WriteSettings(folders.DropFolder());
    }
    // The file was delivered once in each case, and the second import of the same two people
    // leaves two rows, not four.
    EXPECT_EQ(served.NominalRoll(), kImportedRoll);

    // Once the file can be read, the next reload applies it.
    served.WriteSettings(sNewDrop);
    Signal(SIGHUP);
    WaitForLogLine("CCsvLoader full path:" + sNewDrop);
    WaitForLogLine("Settings reloaded from " + sSettings);
    Signal(SIGTERM);
    WaitForExit();
    EXPECT_EQ(m_process.exitCode(), 0);
}

TEST_F(ServerProcessTest, UnderAServiceManagerItReportsReadyAfterStartUpAndStoppingAtTeardown) {
    for (const bool bAbstract : {false, true}) {
        SCOPED_TRACE(bAbstract ? "abstract socket" : "socket file");
        ClearOutput();
        const CTempFolder configFolder;
        const CServedFolders served(configFolder.Path() / "server.ini", false);
        // In place before the start, so that the first pass has something to import and readiness
        // can be checked against its result.
        WriteOldFile(served.Folders().Drop(CServedFolders::kRollCsv), kRollContent);
        // A leading "@" is the service manager's notation for an abstract socket, which has no
        // file in the file system.
        const std::string sSocket = (bAbstract ? "@" : "") + (configFolder / "notify");
        // Has to listen before the server starts, or the first message would have nowhere to go.
        const CNotifySocket serviceManager(sSocket);
        // Replaces the value of the previous round, whose socket has gone.
        SetEnvironmentVariable("NOTIFY_SOCKET", QString::fromStdString(sSocket));
        Start({"--headless", QString::fromStdString("--config=" + served.SettingsFile())});

        EXPECT_EQ(serviceManager.Receive(), std::optional<std::string>("READY=1"));
        // Ready means the first pass is done.
        EXPECT_EQ(served.NominalRoll(), kImportedRoll);
        EXPECT_EQ(served.Folders().DropFolderNames(), std::vector<std::string>{});

        Signal(SIGTERM);
        // Received while the server is still shutting down, before the wait for its exit.
        EXPECT_EQ(serviceManager.Receive(), std::optional<std::string>("STOPPING=1"));
        WaitForExit();
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_EQ(LogLines().back(), "Application shutdown");
        // Nothing else was sent: READY=1 and STOPPING=1 are the only messages of a whole run.
        EXPECT_EQ(serviceManager.ReceivePending(), std::nullopt);
    }
}

} // namespace
