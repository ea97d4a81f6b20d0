#include "app/MainFrameOwner.h"
#include "TempFolder.h"
#include "app/KorvelWallServerApplication.h"
#include "log/LogMessage.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

bool AnyMainFrameLeft() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget* pWindow) {
        return qobject_cast<CMainFrame*>(pWindow) != nullptr;
    });
}

class MainFrameOwnerTest : public testing::Test {
protected:
    CTempFolder m_folder;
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
             QTimer::singleShot(0, [] { std::raise(SIGTERM); });
             EXPECT_EQ(application.Run(), 0);
         }},
        {"closed by the user, its deletion still pending",
         [](CKorvelWallServerApplication&, CMainFrame& frame) { frame.close(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        CKorvelWallServerApplication application;
        QPointer<CMainFrame> pFrame;
        {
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
    LogMessage(ELogLevel::Info, "still shown");
    QApplication::processEvents();
    const auto& logCtrl = *dynamic_cast<CMainFrame&>(*pMainFrame).findChild<QPlainTextEdit*>();
    EXPECT_TRUE(logCtrl.toPlainText().endsWith(QStringLiteral(" : still shown")));
}

} // namespace
