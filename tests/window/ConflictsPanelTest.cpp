/*
 * Runs the whole application over temporary databases and reads the conflicts panel in its main
 * window: the table of conflicts, the opening names, the waiting files and the name search. Files
 * are delivered into a drop folder and taken in either by a direct call of OnIdle or, in the last
 * test, by the running intake thread. The widgets are then fetched by their object names, after
 * pending events have been handled. The databases and the file mapping have to exist before the
 * application is started.
 */
#include "window/ConflictsPanel.h"
#include "IntakeFolders.h"
#include "QStringPrinter.h"
#include "SqlFixture.h"
#include "WindowedApplication.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The rows of a table as its cells' texts joined by "|".
QStringList Rows(const QTableWidget& table) {
    QStringList asRow;
    for (int iRow = 0; iRow < table.rowCount(); ++iRow) {
        QStringList asCell;
        for (int iColumn = 0; iColumn < table.columnCount(); ++iColumn) {
            const QTableWidgetItem* pItem = table.item(iRow, iColumn);
            // A missing cell counts as empty text, so the columns keep their places between the
            // bars.
            asCell.append(pItem ? pItem->text() : QString());
        }
        asRow.append(asCell.join(QLatin1Char('|')));
    }
    return asRow;
}

// The items of the tree, children indented, columns joined by "|".
QStringList Lines(const QTreeWidget& tree) {
    QStringList asLine;
    for (int iTop = 0; iTop < tree.topLevelItemCount(); ++iTop) {
        const QTreeWidgetItem& conflict = *tree.topLevelItem(iTop);
        // A top item gives only its first column and its children give two; levels below the
        // children are not listed.
        asLine.append(conflict.text(0));
        for (int iChild = 0; iChild < conflict.childCount(); ++iChild) {
            asLine.append(QStringLiteral("  ") + conflict.child(iChild)->text(0) +
                          QLatin1Char('|') + conflict.child(iChild)->text(1));
        }
    }
    return asLine;
}

// The server with its window over one conflict whose nominal roll is mapped.
class ConflictsPanelTest : public testing::Test {
protected:
    ConflictsPanelTest() {
        m_folders.MakeRollDatabase("korvel_ww1.sl3");
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
               "insert into config values ('09:00', '17:00');"
               "insert into conflict (name, database_file) values ('WW1', 'korvel_ww1.sl3');");
        // Only roll.csv gets a mapping, which is why notes.txt is later left waiting as unmapped.
        m_folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last,First,Second",
                      "id,last_name,first_name,second_name");
        m_application.emplace("[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                              "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n");
    }

    // Finds a widget of the panel by type and name after letting pending updates happen. A wrong
    // name or type throws with the name in the message, where a null pointer would crash the test
    // run.
    template <class Widget> Widget& Part(const char* sName) {
        QApplication::processEvents();
        auto* pPanel = m_application->Frame().findChild<CConflictsPanel*>();
        if (pPanel == nullptr || pPanel->findChild<Widget*>(sName) == nullptr) {
            throw std::logic_error(std::string("no part ") + sName);
        }
        return *pPanel->findChild<Widget*>(sName);
    }

    // Types the text into the find field and presses Return.
    void FindName(const QString& sText) {
        auto& field = Part<QLineEdit>("findName");
        // Empties the field first, since typed keys would otherwise be added to the search before.
        field.clear();
        QTest::keyClicks(&field, sText);
        QTest::keyClick(&field, Qt::Key_Return);
    }

    // Declared before the application so that it is destroyed after it; the folders stay in place
    // until the application has ended.
    CIntakeFolders m_folders;
    // Started once the databases are made.
    std::optional<CWindowedApplication> m_application;
};

TEST_F(ConflictsPanelTest, AfterAnImportThePanelShowsTheConflictTodaysOpeningAndTheWaitingFiles) {
    ASSERT_TRUE(m_application->Frame().findChild<QDockWidget*>()->isVisible());
    // The state before the import: nobody on the wall and no opening today.
    EXPECT_EQ(Rows(Part<QTableWidget>("conflicts")),
              QStringList{"WW1|0|0|0|no show today||0|1|not seen"});
    EXPECT_EQ(Lines(Part<QTreeWidget>("openingNames")), QStringList{"WW1: no show today"});

    m_folders.Deliver("roll.csv", "ID|Last|First|Second\n1|Smith|John|\n2|Brown|Ärne|Bo\n"
                                  "3|Clark||\n");
    m_folders.Deliver("notes.txt", "not a roll\n");
    // Takes in the files on this thread, so the import is done when the call returns and the panel
    // can be read next.
    m_application->Application().OnIdle();

    const QStringList asConflict = Rows(Part<QTableWidget>("conflicts"));
    ASSERT_EQ(asConflict.size(), 1);
    // The last column is the time the wall's counter was seen to rise. The schedule's was raised
    // at start-up too, by the empty wall's schedule.
    EXPECT_TRUE(asConflict[0].startsWith(QStringLiteral("WW1|3|3|0|#1|09:00:00 to 17:00:00|1|2|")))
        << asConflict[0].toStdString();
    EXPECT_FALSE(asConflict[0].endsWith(QStringLiteral("|not seen")));
    // The file lists Smith, Brown, Clark; the panel lists them in wall order. Given names shrink
    // to initials, so Ärne Bo Brown becomes "Brown, Ä. B.", and Clark, who has none, gets no
    // comma.
    EXPECT_EQ(Lines(Part<QTreeWidget>("openingNames")),
              (QStringList{"WW1: Today the wall opens at #1:", "  #1|Brown, Ä. B.", "  #2|Clark",
                           "  #3|Smith, J."}));
    EXPECT_EQ(Rows(Part<QTableWidget>("waitingFiles")),
              QStringList{"notes.txt|unmapped|no row of csv_database_name names it; the mapped "
                          "names are: roll.csv"});
}

// A display day of the whole day that shows the whole wall, without a time per name: each of
// the next days lists the same window, whatever the time of day the test runs at.
class ConflictsPanelFindTest : public ConflictsPanelTest {
protected:
    // The base class has already started the application here, so these settings reach databases
    // in use; they are written before the roll is delivered, so that the import works with them.
    ConflictsPanelFindTest() {
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
               "update config set standard_time_begin = '00:00', standard_time_end = '24:00';");
        RunSql(m_folders.Roll("korvel_ww1.sl3"),
               "update config set names_per_day_increment = 0, name_time_delta_millisecond = 0;");
        m_folders.Deliver("roll.csv", "ID|Last|First|Second\n1|Smith|John|\n2|Brown|Ärne|Bo\n"
                                      "3|Smithers||\n");
        m_application->Application().OnIdle();
    }

    // The first three days of the stored schedule, as the finder lists them.
    QString NextDays() const {
        // Takes the dates from the stored schedule and not from the clock, so the expected text
        // fits whatever day the test runs.
        QStringList asDay;
        for (const std::string& sDay :
             SelectTexts(m_folders.Roll("korvel_ww1.sl3"),
                         "select display_date from schedule order by display_date limit 3")) {
            asDay.append(QString::fromStdString(sDay) + QStringLiteral(" 00:00:00 to 24:00:00"));
        }
        return asDay.join(QStringLiteral("; "));
    }
};

TEST_F(ConflictsPanelFindTest, TheFoundNamesShowTheirPlacePoppyAndNextDaysOrThatNobodyMatched) {
    const QString sDays = NextDays();
    // Three days are joined by two semicolons. With fewer days stored, the expected texts below
    // would be shorter than intended.
    ASSERT_EQ(sDays.count(QLatin1Char(';')), 2) << sDays.toStdString();
    struct Case {
        const char* sText;
        QStringList asRow;
        QString sSummary;
        QString sDetail; // the first row in full, under the table
    };
    // "smi" must find both Smith and Smithers regardless of case. "2" finds Brown, whose ID in the
    // roll is 2, and not Smith, who has place #2 on the wall.
    const Case cases[] = {
        {"smi",
         {"WW1|Smith, John|-|#2|no|" + sDays, "WW1|Smithers|-|#3|no|" + sDays},
         QString(),
         "Smith, John, #2 on the wall of WW1: " + sDays},
        {"2",
         {"WW1|Brown, Ärne Bo|-|#1|no|" + sDays},
         QString(),
         "Brown, Ärne Bo, #1 on the wall of WW1: " + sDays},
        {"Nobody", {}, QStringLiteral("Nobody on the walls matches \"Nobody\"."), QString()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sText);
        FindName(QString::fromUtf8(testCase.sText));
        const auto& found = Part<QTableWidget>("foundNames");
        EXPECT_EQ(Rows(found), testCase.asRow);
        // A search without a match hides the table instead of showing it empty, and the summary
        // speaks in its place.
        EXPECT_EQ(found.isVisible(), !testCase.asRow.isEmpty());
        EXPECT_EQ(Part<QLabel>("findSummary").text(), testCase.sSummary);
        const auto& detail = Part<QLabel>("foundDetail");
        EXPECT_EQ(detail.isVisible(), !testCase.sDetail.isEmpty());
        if (detail.isVisible()) {
            EXPECT_EQ(detail.text(), testCase.sDetail);
        }
    }
}

TEST_F(ConflictsPanelFindTest, TheLineUnderTheFoundNamesTellsTheRowPicked) {
    FindName(QStringLiteral("smi"));
    // Row 1 is the second name found, so the line must move on from Smith, the first row, to
    // Smithers.
    Part<QTableWidget>("foundNames").setCurrentCell(1, 3);
    EXPECT_EQ(Part<QLabel>("foundDetail").text(), "Smithers, #3 on the wall of WW1: " + NextDays());
}

TEST_F(ConflictsPanelFindTest, CtrlFBringsThePanelBackAndPutsTheKeyboardInTheFindField) {
    CMainFrame& frame = m_application->Frame();
    // The panel starts hidden, so the shortcut has to show it before its field can take the
    // keyboard.
    frame.findChild<QDockWidget*>()->hide();
    frame.activateWindow();
    QApplication::processEvents();
    // The shortcut and the focus both depend on the window being active, so the test stops here if
    // it is not.
    ASSERT_EQ(QApplication::activeWindow(), &frame);

    QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);

    EXPECT_TRUE(frame.findChild<QDockWidget*>()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &Part<QLineEdit>("findName"));
}

TEST_F(ConflictsPanelFindTest, WhileTheIntakeRunsTheSearchIsReadThereAndTheWindowGoesOn) {
    CKorvelWallServerApplication& application = m_application->Application();
    // Both widgets are fetched before the search starts, because Part() runs the event loop and
    // could bring in the result before the "Looking for" text was checked.
    const auto& summary = Part<QLabel>("findSummary");
    const auto& found = Part<QTableWidget>("foundNames");
    application.StartIntake();
    auto& field = Part<QLineEdit>("findName");
    QTest::keyClicks(&field, QStringLiteral("Brown"));
    QTest::keyClick(&field, Qt::Key_Return);
    // Asked for, not shown yet: the window's thread went on at once, and what the intake thread
    // read comes over through the window's event loop.
    EXPECT_EQ(summary.text(), QString::fromUtf8("Looking for “Brown”…"));
    EXPECT_EQ(found.rowCount(), 0);
    // Sleeps until an event arrives and looks again; the loop ends when the intake thread's answer
    // has put a row into the table.
    while (found.rowCount() == 0) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The intake is stopped before NextDays() reads the schedule from the same database.
    application.StopIntake();
    EXPECT_EQ(Rows(found), QStringList{"WW1|Brown, Ärne Bo|-|#1|no|" + NextDays()});
    EXPECT_EQ(summary.text(), QString());
}

} // namespace
