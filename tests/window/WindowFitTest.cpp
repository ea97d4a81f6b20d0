#include "IntakeFolders.h"
#include "SqlFixture.h"
#include "WindowedApplication.h"
#include "window/ConflictsPanel.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <optional>
#include <string>

namespace {

// The width the column's cells want.
int ContentWidth(const QAbstractItemView& view, int iColumn) {
    return view.sizeHintForColumn(iColumn);
}

// Two conflicts as the demo has them, each with a wall and a show today, and an unmapped file of a
// long name waiting, on a screen of 1366 by 768 (the test's platform).
class WindowFitTest : public testing::Test {
protected:
    WindowFitTest() {
        const std::string sMetadata = m_folders.DatabaseFolder() + "/metadata.sl3";
        RunSql(sMetadata, "insert into config values ('09:00', '17:00');");
        int iConflict = 1;
        for (const char* sName : {"First World War 1914-1918", "Second World War 1939-1945"}) {
            const std::string sRoll = "korvel_ww" + std::to_string(iConflict++) + ".sl3";
            m_folders.MakeRollDatabase(sRoll);
            RunSql(sMetadata, "insert into conflict (name, database_file) values ('" +
                                  std::string(sName) + "', '" + sRoll + "');");
            RunSql(m_folders.Roll(sRoll),
                   "insert into nominalroll (id, last_name, first_name) values (1, 'Abbott', "
                   "'Arthur'), (2, 'Adams', 'Charles'), (3, 'Anderson', 'William'), (4, 'Baker', "
                   "'Edith'), (5, 'Barker', 'Frederick'), (6, 'Barnes', 'George');"
                   "insert into wall (nominalroll_id, display_index) select id, id from "
                   "nominalroll;");
        }
        WriteOldFile(m_folders.Drop("notes_from_the_curator_about_the_new_memorial_plaques.txt"),
                     "not a roll\n");
        m_application.emplace("[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                              "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n");
    }

    // The window once the event loop laid it out.
    CMainFrame& Frame() {
        QApplication::processEvents();
        return m_application->Frame();
    }
    template <class Widget> Widget& Part(const char* sName) {
        return *Frame().findChild<CConflictsPanel*>()->findChild<Widget*>(sName);
    }

    CIntakeFolders m_folders;
    std::optional<CWindowedApplication> m_application;
};

TEST_F(WindowFitTest, AtStartTheWindowShowsTheWholeConflictsPanelBesideAReadableLog) {
    ASSERT_EQ(Frame().screen()->availableGeometry(), QRect(0, 0, 1366, 768));
    EXPECT_TRUE(QRect(0, 0, 1366, 768).contains(Frame().frameGeometry()));

    const QTableWidget& conflicts = Part<QTableWidget>("conflicts");
    const QTreeWidget& openingNames = Part<QTreeWidget>("openingNames");
    const QTableWidget& waitingFiles = Part<QTableWidget>("waitingFiles");
    ASSERT_EQ(conflicts.rowCount(), 2);
    ASSERT_EQ(openingNames.topLevelItemCount(), 2);
    ASSERT_EQ(waitingFiles.rowCount(), 1);
    // Every column and row in sight, nothing to scroll to.
    for (const QAbstractScrollArea* pPart : std::initializer_list<const QAbstractScrollArea*>{
             &conflicts, &openingNames, &waitingFiles}) {
        SCOPED_TRACE(pPart->objectName().toStdString());
        EXPECT_EQ(pPart->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(pPart->verticalScrollBar()->maximum(), 0);
    }
    // Columns as wide as what they show; the reason takes the rest and wraps.
    for (int iColumn = 0; iColumn < conflicts.columnCount(); ++iColumn) {
        SCOPED_TRACE(iColumn);
        EXPECT_GE(conflicts.columnWidth(iColumn), ContentWidth(conflicts, iColumn));
        EXPECT_GE(conflicts.columnWidth(iColumn),
                  conflicts.horizontalHeader()->sectionSizeHint(iColumn));
    }
    EXPECT_GE(waitingFiles.columnWidth(0), ContentWidth(waitingFiles, 0));
    EXPECT_GT(waitingFiles.rowHeight(0), 2 * waitingFiles.fontMetrics().height());
    EXPECT_EQ(waitingFiles.columnViewportPosition(2) + waitingFiles.columnWidth(2),
              waitingFiles.viewport()->width());

    // The log beside it keeps room to be read.
    const QWidget& log = *Frame().centralWidget();
    const QWidget& dock = *Frame().findChild<QDockWidget*>();
    EXPECT_LT(log.geometry().right(), dock.geometry().left());
    EXPECT_GE(log.width(), 60 * log.fontMetrics().averageCharWidth());
}

} // namespace
