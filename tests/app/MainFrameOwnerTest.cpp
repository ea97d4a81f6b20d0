/*
 * Checks how long a main window lives compared with the application it belongs to, and what a user
 * sees when a second server is refused. The owner's factory is handed to InitInstance, which makes
 * the window; destroying the owner has to delete that window and clear the application's pointer
 * to it, but must leave the window of another application alone. The last test runs the built
 * server as a separate process, so that the application started here meets a database folder
 * already in use.
 */
#include "app/MainFrameOwner.h"
#include "IntakeFolders.h"
#include "ModalDialog.h"
#include "TempFolder.h"
#include "app/KorvelWallServerApplication.h"
#include "log/LogMessage.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Looks through the top-level widgets, hidden ones included, so it also finds a second window that
// a pointer to the first would miss.
bool AnyMainFrameLeft() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget* pWindow) {
        return qobject_cast<CMainFrame*>(pWindow) != nullptr;
    });
}

class MainFrameOwnerTest : public testing::Test {
protected:
    CTempFolder m_folder;
    // Initialised from the path of m_folder and therefore declared after it.
    CWorkingDirectory m_workingDirectory{m_folder.Path()};
};

TEST_F(MainFrameOwnerTest, TheWindowIsGoneOnEveryWayOutAndTheLinkWithIt) {
    struct Case {
        const char* sName;
        std::function<void(CKorvelWallServerApplication&, CMainFrame&)> end;
    };
    const Case cases[] = {
        {"start-up only, as with --once", [](CKorvelWallServerApplication&, CMainFrame&) {}},
        {"a termination signal ends the run",
         [](CKorvelWallServerApplication& application, CMainFrame&) {
             // The zero timer fires from the event loop, so the signal is raised only once Run is
             // processing events.
             QTimer::singleShot(0, [] { std::raise(SIGTERM); });
             EXPECT_EQ(application.Run(), 0);
         }},
        {"closed by the user, its deletion still pending",
         [](CKorvelWallServerApplication&, CMainFrame& frame) { frame.close(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        CKorvelWallServerApplication application;
        // Declared outside the inner scope, because it is read after the owner has gone. QPointer
        // turns null when its object is deleted, whichever way that happens.
        QPointer<CMainFrame> pFrame;
        {
            // The owner ends before the application does, so the application can still be asked
            // whether its link to the window was cleared.
            CMainFrameOwner owner;
            ASSERT_TRUE(application.InitInstance(owner.Factory()));
            pFrame = dynamic_cast<CMainFrame*>(application.MainFrame());
            ASSERT_FALSE(pFrame.isNull());
            testCase.end(application, *pFrame);
        }
        EXPECT_TRUE(pFrame.isNull());
        EXPECT_FALSE(AnyMainFrameLeft());
        EXPECT_EQ(application.MainFrame(), nullptr);
    }
}

TEST_F(MainFrameOwnerTest, AWindowThatOutlivesItsApplicationLeavesTheNextOneAlone) {
    // Held by pointer so that the test can choose the moment of its end, after its own application
    // has gone and while the next one is running.
    auto pFirstOwner = std::make_unique<CMainFrameOwner>();
    {
        CKorvelWallServerApplication firstApplication;
        ASSERT_TRUE(firstApplication.InitInstance(pFirstOwner->Factory()));
    }
    CKorvelWallServerApplication application;
    CMainFrameOwner owner;
    ASSERT_TRUE(application.InitInstance(owner.Factory()));
    CAppFrame* pMainFrame = application.MainFrame();

    pFirstOwner.reset();
    EXPECT_EQ(application.MainFrame(), pMainFrame);
    // Logged after the first window's deletion: the line reaches the view only if that deletion
    // left the second window's connection to the log in place.
    LogMessage(ELogLevel::Info, "still shown");
    QApplication::processEvents();
    const auto& logCtrl = *dynamic_cast<CMainFrame&>(*pMainFrame).findChild<QPlainTextEdit*>();
    EXPECT_TRUE(logCtrl.toPlainText().endsWith(QStringLiteral(" : still shown")));
}

TEST(MainFrameOwnerStart, WhileAnotherServerServesTheFolderOneMessageSaysWhichAndHowToSeeIt) {
    const CIntakeFolders folders;
    // A working folder whose name the shell would split.
    const std::string sWork = folders / "desktop start";
    std::filesystem::create_directory(sWork);
    const std::string sSettingsFile = sWork + "/korvelwallserversetup.ini";
    WriteFile(sSettingsFile, "[KorvelWallServer]\nPathDatabase=" + folders.DatabaseFolder() +
                                 "\nPathCsvDropFolder=" + folders.DropFolder() + "\n");
    QProcess first;
    first.setWorkingDirectory(QString::fromStdString(sWork));
    first.setReadChannel(QProcess::StandardError);
    first.start(KORVELWALL_SERVER_BINARY, {"--headless"});
    ASSERT_TRUE(first.waitForStarted(60000));
    std::string sFirstOutput;
    // Output may arrive in pieces, so they are joined before the search. The line shows that the
    // first server has got as far as its loader before the second one starts.
    while (sFirstOutput.find("CCsvLoader full path:") == std::string::npos) {
        ASSERT_TRUE(first.waitForReadyRead(60000)) << sFirstOutput;
        sFirstOutput += first.readAllStandardError().toStdString();
    }

    const CWorkingDirectory workingDirectory(sWork);
    CKorvelWallServerApplication application;
    CMainFrameOwner owner;
    // This and bWindowShownMeanwhile start with the values that fail the checks below, so a
    // callback that never runs cannot pass for a success.
    bool bStarted = true;
    QString sMessage;
    bool bWindowShownMeanwhile = true;
    WithModalDialog([&] { bStarted = application.InitInstance(owner.Factory()); },
                    [&](QDialog& dialog) {
                        // Casting to a reference throws if the open dialog is something other than
                        // a message box.
                        sMessage = dynamic_cast<QMessageBox&>(dialog).text();
                        const auto windows = QApplication::topLevelWidgets();
                        bWindowShownMeanwhile =
                            std::any_of(windows.begin(), windows.end(), [](QWidget* pWindow) {
                                return qobject_cast<CMainFrame*>(pWindow) != nullptr &&
                                       pWindow->isVisible();
                            });
                    });
    EXPECT_FALSE(bStarted);
    EXPECT_FALSE(bWindowShownMeanwhile);
    // The settings path contains a space, so the command in the message has to quote it to work
    // when pasted into a shell.
    EXPECT_EQ(sMessage.toStdString(),
              "Another korvelwall-server (process " + std::to_string(first.processId()) +
                  ") serves the database folder " + folders.DatabaseFolder() +
                  ", so this one does not start.\n\nTo see what it does, run:\n"
                  "korvelwall-server --status --config '" +
                  sSettingsFile + "'");

    // On Unix this sends SIGTERM; exit code 0 shows that the refused start did not disturb the
    // first server.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
