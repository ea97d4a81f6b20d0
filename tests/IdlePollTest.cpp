/*
 * Checks that the application's idle handler leaves the drop folder alone while a modal dialog is
 * open and imports from it once the dialog has closed. The fixture maps roll.csv to a roll
 * database, and its settings text points the windowed application at both folders. The test calls
 * OnIdle directly, first inside the dialog and then after it.
 */
#include "IntakeFolders.h"
#include "KorvelWallServerApplication.h"
#include "ModalDialog.h"
#include "SqlFixture.h"
#include "WindowedApplication.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <filesystem>
#include <functional>

namespace {

constexpr const char* kRoll = "korvel_ww1.sl3";

// The application with its window over a drop folder whose file roll.csv goes into the nominal
// roll of one roll database.
class IdlePollTest : public testing::Test {
protected:
    IdlePollTest() {
        m_folders.MakeRollDatabase(kRoll);
        m_folders.Map("roll.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
    }

    std::string Settings() const {
        return "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
               "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n";
    }
    std::vector<std::string> Roll() const {
        return SelectTexts(m_folders.Roll(kRoll), "select last_name from nominalroll");
    }

    CIntakeFolders m_folders;
};

TEST_F(IdlePollTest, NoPollRunsWhileADialogIsOpenAndTheNextOneAfterItImports) {
    CWindowedApplication windowed(Settings());
    CKorvelWallServerApplication& application = windowed.Application();
    const struct {
        const char* sName;
        std::function<void()> open;
    } cases[] = {
        {"About box", [&] { application.OnAppAbout(); }},
        {"Settings dialog", [&] { application.OnSettings(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // The application and its folders serve both cases, so the Smith row of the first must go
        // before the second can show an empty roll.
        RunSql(m_folders.Roll(kRoll), "delete from nominalroll;");
        bool bStillThere = false;
        WithModalDialog(testCase.open, [&](QDialog&) {
            m_folders.Deliver("roll.csv", "ID|Last\n1|Smith\n");
            application.OnIdle();
            bStillThere = std::filesystem::exists(m_folders.Drop("roll.csv"));
        });
        EXPECT_TRUE(bStillThere);
        EXPECT_TRUE(Roll().empty());

        // The file arrived while the dialog was open; its change must still be pending now, since
        // nothing new is delivered.
        application.OnIdle();
        EXPECT_FALSE(std::filesystem::exists(m_folders.Drop("roll.csv")));
        EXPECT_EQ(Roll(), std::vector<std::string>{"Smith"});
    }
}

} // namespace
