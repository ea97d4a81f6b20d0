/*
 * Drives a live main window through its menus, status bar and log view, and checks what an
 * operator would see there. The fixture tests log lines or trigger menu items, then read the
 * widgets back through the fixture's helpers. Status text is read straight after a log call, while
 * the log view is read only after the event loop has run, so the two helpers prove different
 * things about timing. The closing test builds its own application, because it has to end the run
 * and destroy the application partway through.
 */
#include "window/MainFrame.h"
#include "DialogControls.h"
#include "LogCapture.h"
#include "ModalDialog.h"
#include "QStringPrinter.h"
#include "WindowedApplication.h"
#include "log/LogMessage.h"
#include "window/AboutDialog.h"
#include "window/SettingsDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Compared character for character with what the Test Message item logs, so the odd spelling has
// to stay the same on both sides.
constexpr const char* kTestMessage =
    "This is a test of the message log wisth a long message. much longger. really long. much "
    "longger. really long. much longger. really long. much longger. really long. much longger. "
    "really long.";

// gtest builds a new fixture object for each test, so a test starts with its own window. The
// clipboard is shared beyond the fixture, which is why tests that depend on it set it first.
class MainFrameTest : public testing::Test {
protected:
    CMainFrame& Frame() { return m_application.Frame(); }
    // The control after the event loop has shown the lines logged so far.
    QPlainTextEdit& LogCtrl() {
        QApplication::processEvents();
        // findChild searches the whole tree of children, so the control is found however deep it
        // sits in the window.
        return *Frame().findChild<QPlainTextEdit*>();
    }
    // Takes what follows the last line break. An empty control gives an empty string, since
    // splitting an empty text still yields one empty part.
    QString LastShownLine() { return LogCtrl().toPlainText().split(QLatin1Char('\n')).back(); }
    // Reads without running the event loop, so a test that logs and then calls this also proves
    // that the line reaches the bar at once.
    QString StatusText() { return Frame().statusBar()->currentMessage(); }

    // The menu item under the menu title, both as shown with their "&".
    QAction& MenuItem(const QString& sMenu, const QString& sItem) {
        for (QAction* pMenu : Frame().menuBar()->actions()) {
            if (pMenu->text() == sMenu) {
                for (QAction* pItem : pMenu->menu()->actions()) {
                    if (pItem->text() == sItem) {
                        return *pItem;
                    }
                }
            }
        }
        // Returning a reference leaves callers no null to check. A missing item ends the test with
        // the text that was looked for, because gtest reports the exception as a failure.
        throw std::invalid_argument("no menu item " + sItem.toStdString());
    }

    // Owns the window for the whole test; the references handed out by the helpers are valid only
    // as long as it lives.
    CWindowedApplication m_application;
};

TEST_F(MainFrameTest, TheWindowIsTitledAndShowsTheIcon) {
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("KorvelWallServer"));
    // The icon is rendered because a QIcon made from a missing file is not null itself; only the
    // pixmap drawn from it is.
    EXPECT_FALSE(Frame().windowIcon().pixmap(32, 32).isNull());
}

TEST_F(MainFrameTest, MenusCarryTheirItemsPromptsAndShortcuts) {
    struct Item {
        QString sText;
        QString sStatusTip;
        QString sToolTip;
        // Compared as a list, so the order counts as well: for Copy, Ctrl+C has to come before
        // Ctrl+Ins.
        QList<QKeySequence> shortcuts;
        bool bCheckable = false;
    };
    struct Menu {
        QString sTitle;
        std::vector<Item> items; // an empty text is a separator
    };
    // The whole menu bar in display order. A new, moved or reworded item has to be entered here
    // too, and other tests look items up by these exact texts.
    const std::vector<Menu> expected = {
        {"&File",
         {{"&Settings", "Edit the settings for the application", "Settings", {}},
          {"&Restore a snapshot...",
           "Put a roll database back as it was before an import",
           "Restore a snapshot",
           {}},
          {"E&xit", "Quit the application; prompts to save documents", "Exit", {}}}},
        {"&Edit",
         {{"&Copy",
           "Copy the selection and put it on the Clipboard",
           "Copy",
           {QKeySequence(QStringLiteral("Ctrl+C")), QKeySequence(QStringLiteral("Ctrl+Ins"))}},
          {"&Find a name",
           "Find a name on the walls and the next days it is shown",
           "Find a name",
           {QKeySequence(QStringLiteral("Ctrl+F"))}}}},
        {"&Action",
         {{"Clear Log", "Clear the log buffer", "Clear Log", {}},
          {},
          {"Test Message", "debug, to be removed", "Test Message", {}}}},
        {"&View",
         {{"&Status Bar", "Show or hide the status bar", "Toggle Status Bar", {}, true},
          {"Conflicts", "Show or hide the conflicts panel", "Toggle Conflicts", {}, true}}},
        {"&Help",
         {{"&About KorvelWallServer...",
           "Display program information, version number and copyright",
           "About",
           {}}}},
    };

    const QList<QAction*> menus = Frame().menuBar()->actions();
    // Fatal on a mismatch, because the loop uses the index of the shown menu for the expected list
    // and would run past its end. The item count below is fatal for the same reason.
    ASSERT_EQ(menus.size(), std::ssize(expected));
    for (qsizetype iMenu = 0; iMenu < menus.size(); ++iMenu) {
        const Menu& menu = expected[static_cast<std::size_t>(iMenu)];
        SCOPED_TRACE(menu.sTitle.toStdString());
        EXPECT_EQ(menus[iMenu]->text(), menu.sTitle);
        const QList<QAction*> items = menus[iMenu]->menu()->actions();
        ASSERT_EQ(items.size(), std::ssize(menu.items));
        for (qsizetype iItem = 0; iItem < items.size(); ++iItem) {
            const Item& item = menu.items[static_cast<std::size_t>(iItem)];
            const QAction& action = *items[iItem];
            SCOPED_TRACE(item.sText.toStdString());
            // A separator goes through the remaining checks as well, against the defaults of its
            // empty entry: no text, tips or shortcuts, and not checkable.
            EXPECT_EQ(action.isSeparator(), item.sText.isEmpty());
            EXPECT_EQ(action.text(), item.sText);
            EXPECT_EQ(action.statusTip(), item.sStatusTip);
            EXPECT_EQ(action.toolTip(), item.sToolTip);
            EXPECT_EQ(action.shortcuts(), item.shortcuts);
            EXPECT_EQ(action.isCheckable(), item.bCheckable);
        }
    }
}

TEST_F(MainFrameTest, TheStatusBarShowsReadyAtFirstAndThenTheLastLogLine) {
    // A window that has just been built, with nothing logged since, next to the fixture's window,
    // whose log already holds the start-up lines.
    const CMainFrame freshFrame(m_application.Application());
    EXPECT_EQ(freshFrame.statusBar()->currentMessage(), QStringLiteral("Ready"));

    // The percent sign has to arrive as it is and not be taken for a format directive, and an
    // empty line has to blank the bar rather than leave the previous text.
    for (const char* sMessage : {"first", "second 100%", ""}) {
        SCOPED_TRACE(sMessage);
        LogMessage(ELogLevel::Info, sMessage);
        EXPECT_EQ(StatusText(), QString::fromUtf8(sMessage));
    }
}

TEST_F(MainFrameTest, TheStatusBarShowsErrorsInRedAndWarningsInAmber) {
    // Taken from the application's palette for this kind of widget, so the expected colour follows
    // the desktop theme instead of being fixed here.
    const QColor usual = QApplication::palette(Frame().statusBar()).windowText().color();
    const std::pair<ELogLevel, QColor> cases[] = {
        {ELogLevel::Error, QColor(0xC0, 0x00, 0x00)},
        {ELogLevel::Warning, QColor(0xB0, 0x6A, 0x00)},
        {ELogLevel::Info, usual},
    };
    // Info comes last on purpose of the check: it shows that the usual colour returns after an
    // error and a warning have changed it. The text stays the same, so only the colour tells the
    // cases apart.
    for (const auto& [eLevel, colour] : cases) {
        SCOPED_TRACE(colour.name().toStdString());
        LogMessage(eLevel, "a line");
        // The colour QStatusBar draws its message in.
        EXPECT_EQ(Frame().statusBar()->palette().color(QPalette::WindowText), colour);
        EXPECT_EQ(StatusText(), QStringLiteral("a line"));
    }
    // A menu prompt after an error is no error.
    LogMessage(ELogLevel::Error, "failed");
    QMenu& fileMenu = *Frame().menuBar()->actions().front()->menu();
    // popup returns at once, unlike exec, so the test can go on. Making an item active then sends
    // its status tip to the window, as hovering over it would.
    fileMenu.popup(Frame().mapToGlobal(QPoint(0, 0)));
    fileMenu.setActiveAction(&MenuItem("&File", "&Settings"));
    EXPECT_EQ(Frame().statusBar()->palette().color(QPalette::WindowText), usual);
    fileMenu.hide();
}

TEST_F(MainFrameTest, TheStatusBarLetsGoOfTheIntakesWorkWhenItEndsButNotOfALineLoggedSince) {
    const QProgressBar& progress = *Frame().statusBar()->findChild<QProgressBar*>();
    struct Case {
        const char* sName;
        std::function<void()> during; // after the work began
        QString sAfter;
    };
    const Case cases[] = {
        {"a pass that logged nothing, as a retry that failed as before", [] {},
         QStringLiteral("Ready")},
        {"a pass that logged its outcome",
         [] { LogMessage(ELogLevel::Error, "unable to import csv file: roll.csv"); },
         QStringLiteral("unable to import csv file: roll.csv")},
        {"a pass that went on to the next step and ended there",
         [] { ReportActivity("rebuilding the wall of korvel_ww1.sl3"); }, QStringLiteral("Ready")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // This line must not come back when the work ends: the cases that log nothing of their own
        // expect Ready, not "before the pass".
        LogMessage(ELogLevel::Info, "before the pass");
        ReportActivity("importing roll.csv", 40);
        EXPECT_EQ(StatusText(), QStringLiteral("importing roll.csv"));
        // isHidden looks at the bar's own hidden flag, whereas isVisible would also depend on its
        // parents being shown.
        EXPECT_FALSE(progress.isHidden());
        testCase.during();
        // An empty text ends the work. In the third case the bar still shows an activity,
        // "rebuilding the wall...", so it falls back to Ready; in the second an error line has
        // taken its place and stays.
        ReportActivity("");
        EXPECT_EQ(StatusText(), testCase.sAfter);
        EXPECT_TRUE(progress.isHidden());
    }
}

TEST_F(MainFrameTest, AMenuPromptShowsInTheStatusBarAndReadyComesBackAfterIt) {
    LogMessage(ELogLevel::Info, "a log line");
    QMenu& fileMenu = *Frame().menuBar()->actions().front()->menu();
    fileMenu.popup(Frame().mapToGlobal(QPoint(0, 0)));
    fileMenu.setActiveAction(&MenuItem("&File", "&Settings"));
    EXPECT_EQ(StatusText(), QStringLiteral("Edit the settings for the application"));
    fileMenu.hide();
    // The prompt replaced the log line for good: closing the menu brings the resting text, not "a
    // log line".
    EXPECT_EQ(StatusText(), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, TestMessageLogsTheFixedLineToTheViewAndTheStatusBar) {
    const CLogCapture log;
    MenuItem("&Action", "Test Message").trigger();
    // Only the tail is compared, because a shown line starts with its running number in brackets.
    EXPECT_TRUE(LastShownLine().endsWith(QStringLiteral("] : ") + kTestMessage));
    EXPECT_EQ(StatusText(), QString::fromUtf8(kTestMessage));
    // The capture holds the bare message without the view's prefix, and comparing the whole list
    // proves that it was logged exactly once.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{kTestMessage});
}

TEST_F(MainFrameTest, ClearLogEmptiesTheViewAndTheNextLineCarriesTheNextNumber) {
    LogMessage(ELogLevel::Info, "one");
    LogMessage(ELogLevel::Info, "two");
    // The start-up lines came first, so "two" is the last of as many lines as the view holds.
    const qsizetype iTwo = LogCtrl().toPlainText().split('\n', Qt::SkipEmptyParts).size() - 1;
    // Numbers start at 0: with five lines in the view, "two" is [4]. After clearing, "three" has
    // to be [5], so the counter goes on although the view is empty.
    ASSERT_TRUE(LastShownLine().startsWith(QStringLiteral("[%1] ").arg(iTwo)));
    MenuItem("&Action", "Clear Log").trigger();
    EXPECT_EQ(LogCtrl().toPlainText(), QString());
    // Clearing leaves the status bar alone. trigger() opens no menu, so no prompt has replaced the
    // text either.
    EXPECT_EQ(StatusText(), QStringLiteral("two"));
    LogMessage(ELogLevel::Info, "three");
    EXPECT_TRUE(LogCtrl().toPlainText().startsWith(QStringLiteral("[%1] ").arg(iTwo + 1)));
}

TEST_F(MainFrameTest, AboutAndSettingsShowTheirDialogs) {
    struct Case {
        QString sMenu;
        QString sItem;
        QString sTitle;
        const QMetaObject* pDialogClass;
    };
    const Case cases[] = {
        {"&Help", "&About KorvelWallServer...", "About KorvelWallServer",
         &CAboutDialog::staticMetaObject},
        {"&File", "&Settings", "Settings", &CSettingsDialog::staticMetaObject},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sItem.toStdString());
        // The first callable opens the dialog, and the second examines it while it is up.
        WithModalDialog([&] { MenuItem(testCase.sMenu, testCase.sItem).trigger(); },
                        [&](QDialog& dialog) {
                            // Comparing meta objects asks for exactly this class; a dialog of a
                            // derived class would not pass, as it would with qobject_cast.
                            EXPECT_EQ(dialog.metaObject(), testCase.pDialogClass);
                            EXPECT_EQ(dialog.windowTitle(), testCase.sTitle);
                            EXPECT_EQ(dialog.parentWidget(), &Frame());
                        });
    }
}

TEST_F(MainFrameTest, CopyFromTheMenuOrEitherShortcutTakesExactlyTheSelection) {
    LogMessage(ELogLevel::Info, "alpha beta gamma");
    Frame().activateWindow();
    QApplication::processEvents();
    // Qt matches shortcuts only for the active window, so without activation the key cases below
    // would fail for a reason that has nothing to do with copying.
    ASSERT_EQ(QApplication::activeWindow(), &Frame());
    const QString sText = LogCtrl().toPlainText();
    // Searched for in the whole text, because the start-up lines and the line's own prefix come
    // before it.
    const qsizetype iBeta = sText.indexOf(QStringLiteral("beta"));
    struct Case {
        const char* sName;
        std::function<void()> copy;
    };
    // The keys are sent both to the log control and to the window itself, since copying has to
    // work whichever of them receives the key.
    const Case cases[] = {
        {"Edit > Copy", [&] { MenuItem("&Edit", "&Copy").trigger(); }},
        {"Ctrl+C", [&] { QTest::keyClick(&LogCtrl(), Qt::Key_C, Qt::ControlModifier); }},
        {"Ctrl+Insert", [&] { QTest::keyClick(&LogCtrl(), Qt::Key_Insert, Qt::ControlModifier); }},
        {"Ctrl+C to the window",
         [&] { QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier); }},
        {"Ctrl+Insert to the window",
         [&] { QTest::keyClick(&Frame(), Qt::Key_Insert, Qt::ControlModifier); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        QTextCursor selection = LogCtrl().textCursor();
        selection.setPosition(static_cast<int>(iBeta));
        // The anchor stays at the "b" and the position moves on by the four letters of "beta":
        // found at 50, the selection runs from 50 to 54.
        selection.setPosition(static_cast<int>(iBeta + 4), QTextCursor::KeepAnchor);
        LogCtrl().setTextCursor(selection);
        // Without this, a copy that did nothing would still pass on the "beta" left by the case
        // before it.
        QApplication::clipboard()->setText(QStringLiteral("old"));
        testCase.copy();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta"));
    }
}

TEST_F(MainFrameTest, PasteCutAndUndoKeysLeaveTheLogAsItIs) {
    LogMessage(ELogLevel::Info, "alpha beta gamma");
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // With everything selected, a cut, a deletion or a typed letter would wipe the whole text if
    // the control took edits, so a failure could not go unnoticed.
    LogCtrl().selectAll();
    const QString sBefore = LogCtrl().toPlainText();
    // Both key pairs for paste, cut and undo, then plain Delete and a letter, which would replace
    // the selection.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
        {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ShiftModifier},
        {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Backspace, Qt::AltModifier},
        {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_A, Qt::NoModifier},
    };
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        QTest::keyClick(&LogCtrl(), key, modifiers);
        EXPECT_EQ(LogCtrl().toPlainText(), sBefore);
    }
}

TEST_F(MainFrameTest, TheLogFillsTheWindowAboveTheStatusBarAndBesideTheConflictsPanel) {
    QAction& statusBarItem = MenuItem("&View", "&Status Bar");
    QAction& conflictsItem = MenuItem("&View", "Conflicts");
    QStatusBar& statusBar = *Frame().statusBar();
    const QWidget& dock = *Frame().findChild<QDockWidget*>();
    for (const QSize size : {QSize(640, 480), QSize(900, 300)}) {
        SCOPED_TRACE(size.width());
        Frame().resize(size);
        // The four combinations, then the first one again, so that bringing both parts back from
        // hidden is covered too.
        for (const auto& [bStatusBarShown, bConflictsShown] :
             {std::pair(true, true), std::pair(false, true), std::pair(true, false),
              std::pair(false, false), std::pair(true, true)}) {
            SCOPED_TRACE(bStatusBarShown ? "status bar shown" : "status bar hidden");
            SCOPED_TRACE(bConflictsShown ? "conflicts shown" : "conflicts hidden");
            for (auto [pItem, bShown] : {std::pair(&statusBarItem, bStatusBarShown),
                                         std::pair(&conflictsItem, bConflictsShown)}) {
                // Triggering toggles the item, so it is done only when the state differs from the
                // wanted one.
                if (pItem->isChecked() != bShown) {
                    pItem->trigger();
                }
            }
            // Applies the pending layout now; otherwise the sizes could still be those from before
            // the toggle.
            Frame().layout()->activate();
            EXPECT_EQ(statusBar.isVisible(), bStatusBarShown);
            EXPECT_EQ(dock.isVisible(), bConflictsShown);
            const QWidget& view = *Frame().centralWidget();
            // A child's geometry is relative to its parent, so being equal to the parent's rect
            // means that the log fills it without margins.
            EXPECT_EQ(LogCtrl().geometry(), view.rect());
            // QRect::bottom() is the last row inside, hence the 1: a view with top 20 and height
            // 400 has its bottom at 419, and the status bar starts at 420.
            EXPECT_EQ(view.geometry().bottom() + 1,
                      bStatusBarShown ? statusBar.geometry().top() : Frame().height());
            EXPECT_EQ(view.geometry().left(), 0);
            if (bConflictsShown) {
                // Beside the log, up to the window's right edge.
                EXPECT_LT(view.geometry().right(), dock.geometry().left());
                EXPECT_EQ(dock.geometry().right() + 1, Frame().width());
                // The panel must not crowd out the log: in the window 900 wide, the log has to be
                // wider than 300.
                EXPECT_GT(view.width(), Frame().width() / 3);
            } else {
                EXPECT_EQ(view.width(), Frame().width());
            }
        }
    }
}

TEST(MainFrameClosing, ClosingTheWindowEndsTheRunAndTheTeardownFollows) {
    struct Case {
        const char* sName;
        std::function<void(CMainFrame&)> close;
    };
    const Case cases[] = {
        {"File > Exit",
         [](CMainFrame& frame) {
             // Relies on File being the first menu and Exit its last item, the order the menu test
             // checks.
             QMenu& fileMenu = *frame.menuBar()->actions().front()->menu();
             fileMenu.actions().back()->trigger();
         }},
        {"the window's close button", [](CMainFrame& frame) { frame.close(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // Held in an optional so that reset() can run the teardown at a chosen point, while the
        // log capture below still exists.
        std::optional<CWindowedApplication> application(std::in_place);
        // A QPointer turns null when the window is deleted, which the check after Run relies on.
        const QPointer<CMainFrame> pFrame = &application->Frame();
        // Queued, so that the window closes once Run's event loop is going and not before it has
        // started.
        QTimer::singleShot(0, [&] { testCase.close(*pFrame); });
        EXPECT_EQ(application->Application().Run(), 0);
        EXPECT_TRUE(pFrame.isNull());
        EXPECT_EQ(application->Application().MainFrame(), nullptr);

        const CLogCapture log;
        // Logged with the window already gone: the line still has to reach the log, and the
        // teardown may add just its own line after it.
        LogMessage(ELogLevel::Info, "after the window");
        application.reset();
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"after the window", "Application shutdown"}));
    }
}

} // namespace
