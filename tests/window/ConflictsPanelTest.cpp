#include "window/ConflictsPanel.h"
#include "IntakeFolders.h"
#include "QStringPrinter.h"
#include "SqlFixture.h"
#include "WindowedApplication.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QTableWidget>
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
        m_folders.Map("roll.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last,First,Second",
                      "id,last_name,first_name,second_name");
        m_application.emplace("[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                              "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n");
    }

    template <class Widget> Widget& Part(const char* sName) {
        QApplication::processEvents();
        auto* pPanel = m_application->Frame().findChild<CConflictsPanel*>();
        if (pPanel == nullptr || pPanel->findChild<Widget*>(sName) == nullptr) {
            throw std::logic_error(std::string("no part ") + sName);
        }
        return *pPanel->findChild<Widget*>(sName);
    }

    CIntakeFolders m_folders;
    // Started once the databases are made.
    std::optional<CWindowedApplication> m_application;
};

TEST_F(ConflictsPanelTest, AfterAnImportThePanelShowsTheConflictTodaysOpeningAndTheWaitingFiles) {
    ASSERT_TRUE(m_application->Frame().findChild<QDockWidget*>()->isVisible());
    EXPECT_EQ(Rows(Part<QTableWidget>("conflicts")),
              QStringList{"WW1|0|0|0|no show today||0|0|not seen"});
    EXPECT_EQ(Lines(Part<QTreeWidget>("openingNames")), QStringList{"WW1: no show today"});

    m_folders.Deliver("roll.csv", "ID|Last|First|Second\n1|Smith|John|\n2|Brown|Ärne|Bo\n"
                                  "3|Clark||\n");
    m_folders.Deliver("notes.txt", "not a roll\n");
    m_application->Application().OnIdle();

    const QStringList asConflict = Rows(Part<QTableWidget>("conflicts"));
    ASSERT_EQ(asConflict.size(), 1);
    // The last column is the time the wall's counter was seen to rise.
    EXPECT_TRUE(asConflict[0].startsWith(QStringLiteral("WW1|3|3|0|#1|09:00:00 to 17:00:00|1|1|")))
        << asConflict[0].toStdString();
    EXPECT_FALSE(asConflict[0].endsWith(QStringLiteral("|not seen")));
    EXPECT_EQ(Lines(Part<QTreeWidget>("openingNames")),
              (QStringList{"WW1: Today the wall opens at #1:", "  #1|Brown, Ä. B.", "  #2|Clark",
                           "  #3|Smith, J."}));
    EXPECT_EQ(Rows(Part<QTableWidget>("waitingFiles")),
              QStringList{"notes.txt|unmapped|no row of csv_database_name names it; the mapped "
                          "names are: roll.csv"});
}

} // namespace
