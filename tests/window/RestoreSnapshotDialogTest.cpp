/*
 * Checks the dialog in which an operator picks a snapshot of a roll database and confirms the
 * restore. The first tests build it directly from made-up entries and read its tree, labels and
 * buttons back as text. The last one goes from the File menu through the intake to real database
 * files, with CNextModalDialog waiting for a chooser that opens at no fixed moment. There the
 * order matters: the tables are dumped before they are emptied, and the intake is stopped before
 * files and status bar are compared.
 */
#include "window/RestoreSnapshotDialog.h"

#include "DatabaseDump.h"
#include "DialogControls.h"
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "ModalDialog.h"
#include "QStringPrinter.h"
#include "SqlFixture.h"
#include "WindowedApplication.h"
#include "app/KorvelWallServerApplication.h"
#include "snapshots/SnapshotFolder.h"
#include "snapshots/Snapshots.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdint>
#include <functional>

namespace {

using namespace std::chrono_literals;

constexpr const char* kRoll = "korvel_ww1.sl3";
// A UTC time, so the names and times expected below do not depend on the time zone of the machine.
const auto kTaken = std::chrono::sys_days{std::chrono::year{2026} / 11 / 11} + 9h + 30min;

// The name comes from time and number: 09:30 with number 1 gives 20261111T093000.000Z-000001.sl3.
// An entry without counts stands for an unreadable file, and only such an entry carries an error
// text.
CSnapshotEntry Snapshot(std::chrono::system_clock::time_point taken, std::uint64_t iNumber,
                        std::optional<CRollCounts> counts) {
    return {CSnapshotFolder::NameOf(taken, iNumber), taken, counts,
            counts ? std::string() : "file is not a database"};
}

// Two conflicts: the first with two snapshots and one that cannot be read, the second without.
std::vector<CConflictSnapshots> TwoConflicts() {
    // Listed oldest first, so the dialog has to turn the order round itself. WW2 also has no
    // counts of its own, as for a database that cannot be read now.
    return {
        {"WW1",
         kRoll,
         CRollCounts{0, 0, 0},
         {Snapshot(kTaken, 1, CRollCounts{3, 3, 2}), Snapshot(kTaken + 1h, 2, CRollCounts{4, 4, 2}),
          Snapshot(kTaken + 2h, 3, std::nullopt)}},
        {"WW2", "korvel_ww2.sl3", std::nullopt, {}}};
}

// One string per row, with columns joined by "|", so that a whole tree compares in one check.
// Empty columns stay visible: an unreadable snapshot with nothing in its last two columns ends in
// "||".
QStringList RowTexts(const QTreeWidget& tree) {
    QStringList rows;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* pItem = tree.topLevelItem(i);
        QStringList columns;
        for (int iColumn = 0; iColumn < tree.columnCount(); ++iColumn) {
            columns << pItem->text(iColumn);
        }
        rows << columns.join(QLatin1Char('|')) + (pItem->isDisabled() ? " (disabled)" : "");
    }
    return rows;
}

QString Note(const QDialog& dialog) {
    QStringList texts;
    for (const QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        // A label with a buddy is the caption of an input, so the rest are the dialog's notes.
        // Visibility is not looked at: a label that was merely hidden would still count.
        if (pLabel->buddy() == nullptr) {
            texts << pLabel->text();
        }
    }
    return texts.join(QLatin1Char('\n'));
}

TEST(RestoreSnapshotDialog, ListsEachConflictsSnapshotsNewestFirstWithWhatTheyHold) {
    CRestoreSnapshotDialog dialog(TwoConflicts());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Restore a snapshot"));
    auto& conflict = *dialog.findChild<QComboBox*>();
    auto& tree = *dialog.findChild<QTreeWidget*>();
    EXPECT_EQ(conflict.count(), 2);
    EXPECT_EQ(conflict.currentText(), QStringLiteral("WW1 (korvel_ww1.sl3)"));
    EXPECT_EQ(Note(dialog), QStringLiteral("It holds now: names: 0, wall: 0, poppies: 0"));
    EXPECT_EQ(
        RowTexts(tree),
        (QStringList{"20261111T113000.000Z-000003.sl3|2026-11-11 11:30:00 UTC|unreadable: file is "
                     "not a database|| (disabled)",
                     "20261111T103000.000Z-000002.sl3|2026-11-11 10:30:00 UTC|4|4|2",
                     "20261111T093000.000Z-000001.sl3|2026-11-11 09:30:00 UTC|3|3|2"}));
    // Nothing is picked until the operator picks a readable one.
    EXPECT_EQ(dialog.Choice(), std::nullopt);
    EXPECT_FALSE(DialogButton(dialog, QDialogButtonBox::Ok).isEnabled());
    // Rows run from newest to oldest, so index 2 is the snapshot taken at 09:30.
    tree.setCurrentItem(tree.topLevelItem(2));
    ASSERT_TRUE(dialog.Choice());
    EXPECT_EQ(dialog.Choice()->sDatabaseFile, kRoll);
    EXPECT_EQ(dialog.Choice()->sSnapshot, "20261111T093000.000Z-000001.sl3");
    EXPECT_TRUE(DialogButton(dialog, QDialogButtonBox::Ok).isEnabled());

    // Changing the conflict has to drop the earlier pick; otherwise OK could pair a snapshot of
    // WW1 with the database of WW2.
    conflict.setCurrentIndex(1);
    EXPECT_EQ(RowTexts(tree), QStringList{});
    EXPECT_EQ(Note(dialog), QStringLiteral("It holds now: unknown: it cannot be read\n"
                                           "No snapshot of it was taken yet."));
    EXPECT_EQ(dialog.Choice(), std::nullopt);
    EXPECT_FALSE(DialogButton(dialog, QDialogButtonBox::Ok).isEnabled());
}

TEST(RestoreSnapshotDialog, WithoutConflictsItSaysSoAndOffersNothing) {
    // Not shown at all, so the note and the disabled button have to come from the constructor.
    CRestoreSnapshotDialog dialog({});
    EXPECT_EQ(Note(dialog), QStringLiteral("The metadata database names no conflict."));
    EXPECT_FALSE(DialogButton(dialog, QDialogButtonBox::Ok).isEnabled());
}

TEST(RestoreSnapshotDialog, OkAsksWhetherToReplaceWhatTheDatabaseHoldsAndOnlyYesAccepts) {
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        SCOPED_TRACE(answer == QMessageBox::Ok ? "Restore" : "Cancel");
        CRestoreSnapshotDialog dialog(TwoConflicts());
        dialog.show();
        auto& tree = *dialog.findChild<QTreeWidget*>();
        // The snapshot of 10:30, whose counts 4, 4 and 2 appear in the question below.
        tree.setCurrentItem(tree.topLevelItem(1));
        // Filled while the confirmation is up and compared afterwards, when that box is gone.
        QString sQuestion;
        QString sRestoreButton;
        WithModalDialog([&] { DialogButton(dialog, QDialogButtonBox::Ok).click(); },
                        [&](QDialog& confirmation) {
                            // A cast to a reference throws when the dialog is no message box, so a
                            // wrong dialog fails the test instead of being read as one.
                            auto& box = dynamic_cast<QMessageBox&>(confirmation);
                            sQuestion = box.text();
                            sRestoreButton = box.button(QMessageBox::Ok)->text();
                            // With Cancel as the default, pressing Enter without reading does not
                            // replace the database.
                            EXPECT_EQ(box.defaultButton(),
                                      qobject_cast<QPushButton*>(box.button(QMessageBox::Cancel)));
                            box.button(answer)->click();
                        });
        EXPECT_EQ(sQuestion,
                  QStringLiteral(
                      "Restore the roll database of WW1 (korvel_ww1.sl3) from the snapshot "
                      "taken 2026-11-11 10:30:00 UTC?\n\nThis replaces the whole database, its "
                      "nominal roll, wall, poppies and schedule, which now holds names: 0, wall: "
                      "0, poppies: 0, by the snapshot, which holds names: 4, wall: 4, poppies: 2. "
                      "Display clients then read it again."));
        EXPECT_EQ(sRestoreButton, QStringLiteral("Restore"));
        // Cancel only closes the question: the chooser stays open for another pick. Its result is
        // then still Rejected, the value a QDialog has until it is accepted.
        EXPECT_EQ(dialog.isVisible(), answer == QMessageBox::Cancel);
        EXPECT_EQ(dialog.result(),
                  answer == QMessageBox::Ok ? QDialog::Accepted : QDialog::Rejected);
    }
}

// Handles the next modal dialog once one shows, whenever that is: for a dialog that the window's
// event loop opens later, after work on the intake thread. Looks for it whenever the loop runs.
class CNextModalDialog {
public:
    explicit CNextModalDialog(std::function<void(QDialog&)> inside) : m_inside(std::move(inside)) {
        // Capturing this is sound because the timer is a member: the connection ends with it when
        // the object is destroyed.
        QObject::connect(&m_look, &QTimer::timeout, [this] {
            const QPointer<QDialog> pDialog =
                qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (pDialog.isNull() || m_bHandled) {
                return;
            }
            // Set, and the timer stopped, before the handler runs: the handler may open a further
            // modal dialog with its own event loop, which must not be taken for the awaited one.
            m_bHandled = true;
            m_look.stop();
            m_inside(*pDialog);
            // The handler may have closed or even deleted the dialog, hence the second look at the
            // pointer. One still open is rejected, since its modal loop would otherwise not end.
            if (pDialog && pDialog->isVisible()) {
                pDialog->reject();
            }
        });
        m_look.start(0);
    }

    // Runs the event loop until the dialog was handled; false when none came within a minute.
    bool Wait() {
        // The flag is set before the handler starts, but a handler started by this event loop runs
        // inside this call, so Wait returns only after it has finished.
        return QTest::qWaitFor([this] { return m_bHandled; }, 60000);
    }

private:
    std::function<void(QDialog&)> m_inside;
    QTimer m_look;
    bool m_bHandled = false;
};

TEST(RestoreSnapshotCommand, FileRestoreRestoresThePickedSnapshotBetweenTwoPassesOfTheIntake) {
    const CIntakeFolders folders;
    const std::string sRoll = folders.Roll(kRoll);
    folders.MakeRollDatabase(kRoll);
    RunSql(folders.DatabaseFolder() + "/metadata.sl3",
           "insert into config values ('09:00', '17:00');"
           "insert into conflict (name, database_file) values ('WW1', 'korvel_ww1.sl3');");
    // One of the three wall rows has NULL in its last two columns, which is why the counts
    // expected later are wall 3 but poppies 2.
    RunSql(sRoll, "insert into nominalroll (id, last_name) values (1, 'Smith'), (2, 'Brown'), "
                  "(3, 'Green');"
                  "insert into wall values (1, 3, 42, '2026-11-11'), (2, 1, 7, '2026-11-10'), "
                  "(3, 2, NULL, NULL);"
                  "update version set change_id = 4 where table_name = 'wall';");
    const CSnapshots snapshots(folders.DatabaseFolder(), 5, 100);
    snapshots.Take(kRoll, std::chrono::system_clock::now());
    // Only one snapshot exists at this point, so the first name is the one just taken.
    const std::string sSnapshot = CSnapshotFolder(folders.DatabaseFolder(), kRoll).Names().front();
    // Dumped before the tables are emptied, as the state the restore has to bring back.
    const auto asRoll = DumpTable(sRoll, "nominalroll");
    const auto asWall = DumpTable(sRoll, "wall");
    // What an import of a file with only its header line leaves.
    RunSql(sRoll, "delete from nominalroll; delete from wall;"
                  "update version set change_id = 5 where table_name = 'wall';");

    CWindowedApplication windowed("[KorvelWallServer]\nPathDatabase=" + folders.DatabaseFolder() +
                                  "\nPathCsvDropFolder=" + folders.DropFolder() + "\n");
    CKorvelWallServerApplication& application = windowed.Application();
    // Created before the intake starts, so that no line it writes can be missed.
    const CLogCapture log;
    application.StartIntake();
    QStringList rows;
    QString sConfirmation;
    // Set up before the menu item is triggered, because the chooser may open at any time after
    // that.
    CNextModalDialog chooser([&](QDialog& dialog) {
        rows = RowTexts(*dialog.findChild<QTreeWidget*>());
        WithModalDialog([&] { DialogButton(dialog, QDialogButtonBox::Ok).click(); },
                        [&](QDialog& confirmation) {
                            auto& box = dynamic_cast<QMessageBox&>(confirmation);
                            sConfirmation = box.text();
                            box.button(QMessageBox::Ok)->click();
                        });
    });
    for (QAction* pMenu : windowed.Frame().menuBar()->actions()) {
        for (QAction* pItem : pMenu->menu()->actions()) {
            if (pItem->text() == QStringLiteral("&Restore a snapshot...")) {
                pItem->trigger();
            }
        }
    }
    ASSERT_TRUE(chooser.Wait());
    const bool bRestored =
        log.WaitForLineStartingWith("restored korvel_ww1.sl3 from the snapshot " + sSnapshot +
                                    ": it holds names: 3, wall: 3, "
                                    "poppies: 2 (before: names: 0");
    // Waits for the schedule of this roll as well, since the status bar check is about what the
    // bar says after those lines.
    const bool bScheduled = log.WaitForLineStartingWith("end UpdateSChedule:korvel_ww1.sl3");
    // Stopped before the database is read below, so the intake is no longer working on the files
    // being compared.
    application.StopIntake();
    // After the schedules' lines, the status bar says again what was restored.
    QApplication::processEvents();
    const QString sStatus = windowed.Frame().statusBar()->currentMessage();
    EXPECT_TRUE(sStatus.startsWith(QString::fromStdString(
        "restored korvel_ww1.sl3 from the snapshot " + sSnapshot +
        ": it holds names: 3, wall: 3, "
        "poppies: 2 (before: names: 0, wall: 0, poppies: 0); change counters now wall 6")))
        << sStatus.toStdString();

    EXPECT_EQ(rows.size(), 1);
    // value(0) gives an empty string for an empty list, so a chooser without rows fails this check
    // instead of stopping the whole run.
    EXPECT_TRUE(rows.value(0).startsWith(QString::fromStdString(sSnapshot)));
    EXPECT_TRUE(sConfirmation.contains(
        "which now holds names: 0, wall: 0, poppies: 0, by the snapshot, which holds names: 3, "
        "wall: 3, poppies: 2."))
        << sConfirmation.toStdString();
    EXPECT_TRUE(bRestored);
    EXPECT_TRUE(bScheduled);
    EXPECT_EQ(DumpTable(sRoll, "nominalroll"), asRoll);
    EXPECT_EQ(DumpTable(sRoll, "wall"), asWall);
    // The snapshot holds 4 and the emptied database 5. The restore must go on from the higher one
    // to 6, because bringing back the 4 would turn the counter backwards.
    EXPECT_EQ(ChangeIds(sRoll, "wall"), std::vector<std::string>{"6"});
}

} // namespace
