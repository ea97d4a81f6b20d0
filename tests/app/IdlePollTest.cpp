/*
 * Runs the windowed application inside the test process with its intake on a second thread, and
 * checks that the two get along: an import under an open modal dialog, a settings change in the
 * middle of a pass, and the order of log lines in the view. The fixture maps roll.csv to a roll
 * database; a test then builds the application, starts the intake through a scope guard and
 * delivers a file. Progress is read from captured log lines, so a capture has to exist before the
 * event it is to show.
 */
#include "DialogControls.h"
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "ModalDialog.h"
#include "SqlFixture.h"
#include "WindowedApplication.h"
#include "app/KorvelWallServerApplication.h"
#include "window/ChildView.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kRoll = "korvel_ww1.sl3";

// The application with its window over a drop folder whose file roll.csv goes into the nominal
// roll of one roll database, its intake running on its own thread as in a running server.
class IdlePollTest : public testing::Test {
protected:
    IdlePollTest() {
        m_folders.MakeRollDatabase(kRoll);
        m_folders.Map("roll.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
    }

    // A test can name a wrapper script in sShell, which the intake then runs in place of sqlite3;
    // that is how an import is held at a known point.
    std::string Settings(const std::string& sShell = "/usr/bin/sqlite3") const {
        return "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
               "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\nPathSqliteCmd=" + sShell + "\n";
    }
    std::vector<std::string> Roll() const {
        return SelectTexts(m_folders.Roll(kRoll), "select last_name from nominalroll");
    }

    CIntakeFolders m_folders;
};

// Stops the intake thread at the end of the scope, also when a check fails.
class CRunningIntake {
public:
    // The guard has to be declared after the application, so that it is destroyed first and
    // StopIntake is called on an object that still exists.
    explicit CRunningIntake(CKorvelWallServerApplication& application)
        : m_application(application) {
        m_application.StartIntake();
    }
    ~CRunningIntake() { m_application.StopIntake(); }
    // A copy would call StopIntake a second time for a single StartIntake.
    CRunningIntake(const CRunningIntake&) = delete;
    CRunningIntake& operator=(const CRunningIntake&) = delete;

private:
    CKorvelWallServerApplication& m_application;
};

TEST_F(IdlePollTest, AFileDroppedWhileADialogIsOpenIsImportedWhileItStaysOpen) {
    CWindowedApplication windowed(Settings());
    CKorvelWallServerApplication& application = windowed.Application();
    const CRunningIntake intake(application);
    const struct {
        const char* sName;
        std::function<void()> open;
    } cases[] = {
        {"About box", [&] { application.OnAppAbout(); }},
        {"Settings dialog", [&] { application.OnSettings(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // Both cases deliver the same Smith row, so without this the second would find the row of
        // the first and pass without an import.
        RunSql(m_folders.Roll(kRoll), "delete from nominalroll;");
        bool bImported = false;
        bool bStillOpen = false;
        WithModalDialog(testCase.open, [&](QDialog& dialog) {
            const CLogCapture log;
            m_folders.Deliver("roll.csv", "ID|Last\n1|Smith\n");
            bImported = log.WaitForLineStartingWith("file Deleted:" + m_folders.Drop("roll.csv"));
            bStillOpen = dialog.isVisible();
        });
        EXPECT_TRUE(bImported);
        EXPECT_TRUE(bStillOpen);
        EXPECT_EQ(Roll(), std::vector<std::string>{"Smith"});
        EXPECT_FALSE(fs::exists(m_folders.Drop("roll.csv")));
    }
}

TEST_F(IdlePollTest, ASettingsChangeDuringAPassAppliesOnceThePassEnded) {
    const std::string sOtherDrop = m_folders / "other drop";
    fs::create_directory(sOtherDrop);
    const std::string sRelease = m_folders / "release";
    // The wrapper's cat blocks on this pipe until the test writes to it. It then leaves the file
    // "released" behind, so that later runs of the shell skip the wait; the test writes only once,
    // and a second cat would hang the next import.
    ASSERT_EQ(::mkfifo(sRelease.c_str(), 0600), 0);
    // The first import waits until the test lets it go: the pass is then certainly running.
    const std::string sShell = m_folders.ShellWrapper(
        "sqlite3-held", "[ -e '" + m_folders / "released" + "' ] || { cat '" + sRelease +
                            "' >/dev/null; touch '" + m_folders / "released" + "'; }");
    CWindowedApplication windowed(Settings(sShell));
    CKorvelWallServerApplication& application = windowed.Application();
    const CLogCapture log;
    const CRunningIntake intake(application);
    m_folders.Deliver("roll.csv", "ID|Last\n1|Smith\n");
    // A line that begins with the wrapper's path shows that the pass has come to its shell, so the
    // settings below change in mid-pass.
    ASSERT_TRUE(log.WaitForLineStartingWith(sShell + " "));

    QString sStatus;
    WithModalDialog([&] { application.OnSettings(); },
                    [&](QDialog& dialog) {
                        Field(dialog, QStringLiteral("Csv Drop Folder Path"))
                            .setText(QString::fromStdString(sOtherDrop));
                        DialogButton(dialog, QDialogButtonBox::Ok).click();
                    });
    sStatus = windowed.Frame().statusBar()->currentMessage();
    EXPECT_EQ(sStatus,
              QStringLiteral("The new settings apply once the intake pass in progress ends"));
    EXPECT_FALSE(log.HasLineStartingWith("CCsvLoader full path:" + sOtherDrop));

    // Opening the pipe for writing waits for cat to have it open. The temporary stream closes at
    // the end of the statement, which gives cat its end of file.
    std::ofstream(sRelease) << "go\n";
    ASSERT_TRUE(log.WaitForLineStartingWith("CCsvLoader full path:" + sOtherDrop));
    // The pass that was running ended as before the change.
    EXPECT_EQ(Roll(), std::vector<std::string>{"Smith"});
    const auto asLine = log.Lines();
    const auto itDeleted =
        std::find(asLine.begin(), asLine.end(), "file Deleted:" + m_folders.Drop("roll.csv"));
    const auto itNewLoader =
        std::find(asLine.begin(), asLine.end(), "CCsvLoader full path:" + sOtherDrop);
    // Were the deletion line missing, itDeleted would be the end of the list and the check would
    // fail as well.
    EXPECT_LT(itDeleted, itNewLoader);

    m_folders.Deliver("roll.csv", "ID|Last\n2|Brown\n");
    // The same name lies in both folders with different rows, Brown in the old and Green in the
    // new. Renaming within one file system puts the complete file in place in a single step.
    WriteFile(m_folders / "moved.csv", "ID|Last\n3|Green\n");
    fs::rename(m_folders / "moved.csv", sOtherDrop + "/roll.csv");
    ASSERT_TRUE(log.WaitForLineStartingWith("file Deleted:" + sOtherDrop + "/roll.csv"));
    EXPECT_EQ(Roll(), std::vector<std::string>{"Green"});
    EXPECT_EQ(ReadFile(m_folders.Drop("roll.csv")), "ID|Last\n2|Brown\n");
}

TEST_F(IdlePollTest, LinesFromBothThreadsReachTheViewInTheOrderTheyWereLogged) {
    CWindowedApplication windowed(Settings());
    CKorvelWallServerApplication& application = windowed.Application();
    // The capture starts here, so the view is emptied of the start-up lines it could not match.
    windowed.Frame().ClearLog();
    const CLogCapture log;
    {
        const CRunningIntake intake(application);
        m_folders.Deliver("roll.csv", "ID|Last\n1|Smith\n");
        for (int i = 0;
             !log.HasLineStartingWith("file Deleted:" + m_folders.Drop("roll.csv")) && i < 100000;
             ++i) {
            LogMessage(ELogLevel::Info, "from the window's thread " + std::to_string(i));
        }
        ASSERT_TRUE(log.WaitForLineStartingWith("file Deleted:" + m_folders.Drop("roll.csv")));
    }
    // The lines of the intake thread come over through the window's event loop.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    std::vector<std::string> asShown;
    std::istringstream text(
        windowed.Frame().findChild<QPlainTextEdit*>()->toPlainText().toStdString());
    // For "[7] [10:15:00] : hello" the first " : " is at 14, and the text from 17 on is "hello"; a
    // later " : " inside a message stays.
    for (std::string sLine; std::getline(text, sLine);) {
        // "[n] [hh:mm:ss] : " comes before the message.
        asShown.push_back(sLine.substr(sLine.find(" : ") + 3));
    }
    const auto asLogged = log.Lines();
    // The view is expected to hold the last 1000 lines at most: of 2500 logged lines the first
    // 1500 are left out, of 40 none.
    ASSERT_GE(asLogged.size(), 4U);
    EXPECT_EQ(asShown, std::vector<std::string>(
                           asLogged.end() - static_cast<std::ptrdiff_t>(
                                                std::min<std::size_t>(asLogged.size(), 1000)),
                           asLogged.end()));
}

} // namespace
