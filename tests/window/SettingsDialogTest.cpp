/*
 * Drives the settings dialog through real key strokes, button clicks and nested modal dialogs,
 * then checks what it shows, asks, returns and saves. The SettingsDialog tests build the dialog
 * directly and read the result from Paths(), while the SettingsCommand tests open it through the
 * application's OnSettings() and judge by the settings file, the log and the rebuilt components.
 * Controls are found by their row's label, so the label constants act as keys for the helpers. A
 * modal box blocks the click that opens it, so whatever answers the box has to be in place before
 * that click. Each test builds its own dialog or application, and most do so anew for every table
 * row.
 */
#include "window/SettingsDialog.h"

#include "DialogControls.h"
#include "LogCapture.h"
#include "ModalDialog.h"
#include "QStringPrinter.h"
#include "TempFolder.h"
#include "WindowedApplication.h"
#include "database/Database.h"
#include "schedule/ScheduleMaker.h"
#include "window/LevelColours.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <vector>

// Lets GoogleTest print the settings in a failure message.
void PrintTo(const CSettingsPaths& paths, std::ostream* pStream) {
    *pStream << "{" << paths.sPathDatabase << ", " << paths.sPathCsvDropFolder << ", "
             << paths.sPathSqliteCmd << ", " << paths.sSnapshotsKept << "}";
}

namespace {

// The row labels double as lookup keys for Field, NumberField, BrowseButton and Resolved, so a
// label reworded in the dialog has to be reworded here too. Picker titles are spelled out
// separately in the tests, since they can differ: the metrics row's picker is titled without
// "(empty: none)".
const QString kDatabase = QStringLiteral("Meta Database Path");
const QString kDropFolder = QStringLiteral("Csv Drop Folder Path");
const QString kSqliteCmd = QStringLiteral("Sqlite cmd path");
const QString kSnapshotsKept = QStringLiteral("Snapshots kept per roll database (0: none)");
const QString kMetricsFile = QStringLiteral("Prometheus metrics file (empty: none)");

// Replaces the field's text by key events, so the dialog sees an edit as from a user. The
// selection makes the first key overwrite the old text. An empty sText sends no key and so leaves
// the old text in place.
void Type(QLineEdit& edit, const QString& sText) {
    edit.selectAll();
    QTest::keyClicks(&edit, sText);
}

// Pickers that answer every question with the same path ("" is a cancelled picker).
CSettingsDialog::CPathPickers PickAlways(const QString& sPicked) {
    // The order is folder picker, picker of an existing file, picker of a file to write. Each
    // lambda holds its own copy of sPicked, so the pickers stay usable after this function
    // returns.
    return {[sPicked](QWidget*, const QString&) { return sPicked; },
            [sPicked](QWidget*, const QString&, const QString&, const QString&) { return sPicked; },
            [sPicked](QWidget*, const QString&, const QString&) { return sPicked; }};
}

// Answers each message box that opens while it lives with one button, and keeps what each asked
// and whether No was its default button.
class CMessageBoxAnswers {
public:
    // Starts answering at once, so create the object just before the click that may open a box.
    // The box to come must have an eAnswer button, as button() returns null for one it lacks.
    explicit CMessageBoxAnswers(QMessageBox::StandardButton eAnswer) {
        // The lambda uses this without a context object. The connection ends with m_timer, which
        // is a member, so no tick can arrive after the object is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this, eAnswer] {
            // Another active modal widget, such as the settings dialog itself, fails the cast and
            // is left alone, and so does the null of having none. The next tick looks again.
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Title, text and default button are read before the click, because the click
                // closes the box.
                m_asAsked.append(pBox->windowTitle() + " / " + pBox->text());
                m_abNoByDefault.push_back(pBox->defaultButton() == pBox->button(QMessageBox::No));
                pBox->button(eAnswer)->click();
            }
        });
        // An interval of 0 fires on every pass of the event loop, including the nested loop a
        // modal box runs. That is how the box gets its answer while the code that opened it is
        // still waiting.
        m_timer.start(0);
    }

    // One "title / text" entry for each box answered, in the order they opened; empty when nothing
    // was asked.
    const QStringList& Asked() const { return m_asAsked; }
    // Runs parallel to Asked(): entry i belongs to the same box.
    const std::vector<bool>& NoByDefault() const { return m_abNoByDefault; }

private:
    QTimer m_timer;
    QStringList m_asAsked;
    std::vector<bool> m_abNoByDefault;
};

TEST(SettingsDialog, ShowsEachPathUnderItsLabelWithABrowseButtonBeside) {
    CSettingsDialog dialog({"/srv/korvel/database", "/srv/korvel/drop", "/usr/bin/sqlite3", "5"});
    // The dialog has to be shown before its geometry is compared below, since the layout places
    // the widgets then.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    const std::pair<QString, QString> rows[] = {{kDatabase, "/srv/korvel/database"},
                                                {kDropFolder, "/srv/korvel/drop"},
                                                {kSqliteCmd, "/usr/bin/sqlite3"}};
    for (const auto& [sLabel, sPath] : rows) {
        SCOPED_TRACE(sLabel.toStdString());
        QLineEdit& field = Field(dialog, sLabel);
        EXPECT_EQ(field.text(), sPath);
        EXPECT_FALSE(field.isReadOnly());
        QAbstractButton& browse = BrowseButton(dialog, sLabel);
        EXPECT_EQ(browse.text(), QStringLiteral("..."));
        // geometry() is relative to the parent widget, so this and the next check compare like
        // with like only while field and button share a parent.
        EXPECT_EQ(browse.geometry().center().y(), field.geometry().center().y());
        EXPECT_GT(browse.geometry().left(), field.geometry().right());
    }
    EXPECT_EQ(DialogButton(dialog, QDialogButtonBox::Ok).text(), QStringLiteral("OK"));
    EXPECT_EQ(DialogButton(dialog, QDialogButtonBox::Cancel).text(), QStringLiteral("Cancel"));
}

TEST(SettingsDialog, ShowsTheSnapshotsKeptInANumberFieldFromNoneToAHundredWithoutABrowseButton) {
    struct Case {
        const char* sOpened;
        int iShown; // what the file holds, or the default for text that is not such a number
    };
    // The bounds 0 and 100 are accepted as they are. An empty text, a word and 101 all show the
    // default 5, so a number just out of range is not clamped to 100.
    const Case cases[] = {{"3", 3}, {"0", 0}, {"100", 100}, {"", 5}, {"many", 5}, {"101", 5}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sOpened);
        CSettingsDialog dialog({"/a", "/b", "/c", testCase.sOpened});
        dialog.show();
        QSpinBox& field = NumberField(dialog, kSnapshotsKept);
        EXPECT_EQ(field.value(), testCase.iShown);
        EXPECT_EQ(field.minimum(), 0);
        EXPECT_EQ(field.maximum(), 100);
        // The row exists but has no browse button, and the helper reports that by throwing.
        EXPECT_THROW(BrowseButton(dialog, kSnapshotsKept), std::invalid_argument);
        // Left alone, it gives back what it opened with; changed, the number.
        EXPECT_EQ(dialog.Paths().sSnapshotsKept, testCase.sOpened);
        // The new number has to differ from the one shown, as setValue() with the current value
        // changes nothing. All the present cases get 2; the 1 is for a case that would show 2.
        field.setValue(testCase.iShown == 2 ? 1 : 2);
        EXPECT_EQ(dialog.Paths().sSnapshotsKept, testCase.iShown == 2 ? "1" : "2");
    }
}

TEST(SettingsDialog, APickChangesOnlyItsOwnFieldAndKeepsWhatWasTypedInTheOthers) {
    struct Case {
        const char* sName;
        QString sButton;
        QString sPicked;
        // Four values leave the metrics path, the fifth member, at its default. Only the metrics
        // case names it.
        CSettingsPaths expected;
    };
    // Each expected value differs from the typed ones in the picked field alone. The cancelled
    // picker returns "", which must leave "/typed/drop" standing and not empty the field.
    const Case cases[] = {
        {"database folder",
         kDatabase,
         "/picked",
         {"/picked", "/typed/drop", "/typed/sqlite3", "5"}},
        {"drop folder", kDropFolder, "/picked", {"/typed/db", "/picked", "/typed/sqlite3", "5"}},
        {"shell", kSqliteCmd, "/picked", {"/typed/db", "/typed/drop", "/picked", "5"}},
        {"metrics file",
         kMetricsFile,
         "/picked.prom",
         {"/typed/db", "/typed/drop", "/typed/sqlite3", "5", "/picked.prom"}},
        {"cancelled picker", kDropFolder, "", {"/typed/db", "/typed/drop", "/typed/sqlite3", "5"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        CSettingsDialog dialog({"/a", "/b", "/c", "5"});
        // Without this the browse button would open a real file dialog, which would wait for a
        // user.
        dialog.SetPathPickers(PickAlways(testCase.sPicked));
        dialog.show();
        // All three are typed before the click, so a pick that reloaded the other fields from the
        // opening values would show "/a", "/b" or "/c" here.
        Type(Field(dialog, kDatabase), QStringLiteral("/typed/db"));
        Type(Field(dialog, kDropFolder), QStringLiteral("/typed/drop"));
        Type(Field(dialog, kSqliteCmd), QStringLiteral("/typed/sqlite3"));
        BrowseButton(dialog, testCase.sButton).click();
        EXPECT_EQ(dialog.Paths(), testCase.expected);
    }
}

TEST(SettingsDialog, ThePickersGetTheirTitlesAndTheFilePickerStartsAtTheShellPath) {
    struct Request {
        QString sTitle;
        QString sStartPath;
        QString sFilter;
        // Compares title, start path and filter in turn; the comparison of the two vectors below
        // relies on it.
        bool operator==(const Request&) const = default;
    };
    // Declared before the dialog, whose pickers hold a reference to it, so it outlives them. The
    // order of entries is the order of the clicks.
    std::vector<Request> requests;
    CSettingsDialog dialog({"/a", "/b", "/c", "5"});
    dialog.SetPathPickers({[&](QWidget* pParent, const QString& sTitle) {
                               EXPECT_EQ(pParent, &dialog);
                               requests.push_back({sTitle, {}, {}});
                               // An empty answer counts as cancelled, so the fields keep their
                               // text and the later requests still start from what was typed.
                               return QString();
                           },
                           [&](QWidget* pParent, const QString& sTitle, const QString& sStart,
                               const QString& sFilter) {
                               EXPECT_EQ(pParent, &dialog);
                               requests.push_back({sTitle, sStart, sFilter});
                               return QString();
                           },
                           [&](QWidget* pParent, const QString& sTitle, const QString& sStart) {
                               EXPECT_EQ(pParent, &dialog);
                               // This picker gets no filter, so a fixed text takes that place and
                               // shows which of the three pickers was called.
                               requests.push_back({sTitle, sStart, "a file to write"});
                               return QString();
                           }});
    dialog.show();
    // Typed after opening, so the expected start path proves that the picker reads the field's
    // current text and not the "/c" the dialog opened with.
    Type(Field(dialog, kSqliteCmd), QStringLiteral("/opt/sqlite/bin/sqlite3"));
    Type(Field(dialog, kMetricsFile), QStringLiteral("/var/lib/korvelwall.prom"));
    // The clicks follow the order of the expected list, which is compared entry by entry.
    for (const QString& sLabel : {kDatabase, kDropFolder, kSqliteCmd, kMetricsFile}) {
        BrowseButton(dialog, sLabel).click();
    }
    const std::vector<Request> expected = {
        {"Meta Database Path", {}, {}},
        {"Csv Drop Folder Path", {}, {}},
        {"Select input data file.", "/opt/sqlite/bin/sqlite3", "All files (*)"},
        {"Prometheus metrics file", "/var/lib/korvelwall.prom", "a file to write"},
    };
    EXPECT_TRUE(requests == expected);
}

TEST(SettingsDialog, TheSystemPickersOpenWithTheirTitlesAndFillTheField) {
    const CTempFolder folder;
    const std::string sShell = folder / "sqlite3";
    // The shell has to exist as a file, because the picker for it only takes existing files and is
    // expected to open with this one selected.
    WriteFile(sShell, "");
    const QString sFolder = QString::fromStdString(folder.Path().string());
    struct Case {
        QString sLabel;
        QString sTitle;
        QFileDialog::FileMode mode;
        // Empty for the folder pickers, which skips the checks of filter and preselected file
        // below.
        QStringList nameFilters;
        QString sPick;
    };
    const Case cases[] = {
        {kDatabase, "Meta Database Path", QFileDialog::Directory, {}, sFolder},
        {kDropFolder, "Csv Drop Folder Path", QFileDialog::Directory, {}, sFolder},
        {kSqliteCmd,
         "Select input data file.",
         QFileDialog::ExistingFile,
         {"All files (*)"},
         QString::fromStdString(sShell)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sLabel.toStdString());
        for (const bool bPick : {false, true}) {
            SCOPED_TRACE(bPick ? "picked" : "cancelled");
            CSettingsDialog dialog({"/a", "/b", sShell, "5"});
            dialog.show();
            // Taken from the field before the click; a cancelled picker has to leave exactly this
            // text behind.
            const QString sBefore = Field(dialog, testCase.sLabel).text();
            WithModalDialog([&] { BrowseButton(dialog, testCase.sLabel).click(); },
                            [&](QDialog& picker) {
                                // The cast to a reference throws if some other dialog opened, so
                                // the checks below cannot run on the wrong one.
                                auto& fileDialog = dynamic_cast<QFileDialog&>(picker);
                                EXPECT_EQ(fileDialog.windowTitle(), testCase.sTitle);
                                EXPECT_EQ(fileDialog.fileMode(), testCase.mode);
                                if (!testCase.nameFilters.isEmpty()) {
                                    EXPECT_EQ(fileDialog.nameFilters(), testCase.nameFilters);
                                    // Nothing has been selected by the test yet: the file comes
                                    // from the shell path in the field, which the picker starts
                                    // at.
                                    EXPECT_EQ(fileDialog.selectedFiles(),
                                              QStringList{QString::fromStdString(sShell)});
                                }
                                // Only a picked run selects and accepts. In the cancelled run the
                                // picker is not accepted, and the field must stay at sBefore.
                                if (bPick) {
                                    fileDialog.selectFile(testCase.sPick);
                                    picker.accept();
                                }
                            });
            EXPECT_EQ(Field(dialog, testCase.sLabel).text(), bPick ? testCase.sPick : sBefore);
        }
    }
}

// The line under a field that shows its path as the server resolves it.
QLabel& Resolved(QDialog& dialog, const QString& sLabel) {
    // Matched by accessible name, not by the text shown, since the text changes with every path
    // typed.
    for (QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        if (pLabel->accessibleName() == QStringLiteral("Resolved: ") + sLabel) {
            return *pLabel;
        }
    }
    // Throwing names the label in the failure and spares each caller a null check before it uses
    // the reference.
    throw std::invalid_argument("no resolved path under " + sLabel.toStdString());
}

TEST(SettingsDialog, UnderEachFieldItsAbsolutePathAndAMarkWhenTheFolderOrShellIsMissing) {
    const CTempFolder folder;
    std::filesystem::create_directories(folder / "etc");
    // A sibling of etc, the settings file's folder, so "../database" resolves to the top folder's
    // database. The settings file itself is not created, only its folder.
    std::filesystem::create_directories(folder / "database");
    std::filesystem::create_directories(folder / "etc/drop");
    const std::string sTop = folder.Path().string();
    // Relative paths of a --config file start at its folder.
    CSettingsDialog dialog({"../database", "drop ", "/usr/bin/sqlite3", "5"}, nullptr,
                           CSettingsLocation::ConfigFile(folder / "etc/server.ini"));
    dialog.show();
    // Taken from the application's palette for a label, not from the label itself, which might
    // already carry the error colour.
    const QColor usual = QApplication::palette(&Resolved(dialog, kDatabase)).windowText().color();
    const QColor missing = LevelColour(ELogLevel::Error);
    struct Case {
        const char* sName;
        QString sLabel;
        // Cases without a typed text read the opening value, so they have to come before any case
        // that types into the same field.
        std::optional<QString> typed; // nothing: as the dialog opened
        QString sShown;
        QColor colour;
    };
    // One dialog serves all cases in order. "drop " with its blank is not the existing folder
    // "drop", so it counts as missing, and its text has three blanks before the bracket: one from
    // the path and two from the mark. A shell must be an executable file, so the existing folder
    // "/usr/bin" is marked as well.
    const Case cases[] = {
        {"a folder beside the settings file's",
         kDatabase,
         {},
         QString::fromStdString(sTop + "/database"),
         usual},
        {"a folder with a blank at its end",
         kDropFolder,
         {},
         QString::fromStdString(sTop + "/etc/drop   (missing)"),
         missing},
        {"the shell", kSqliteCmd, {}, "/usr/bin/sqlite3", usual},
        {"a folder typed in", kDropFolder, "drop", QString::fromStdString(sTop + "/etc/drop"),
         usual},
        {"a missing shell typed in", kSqliteCmd, "/usr/bin/sqlite4",
         "/usr/bin/sqlite4  (missing or not executable)", missing},
        {"a folder as the shell", kSqliteCmd, "/usr/bin", "/usr/bin  (missing or not executable)",
         missing},
        {"a missing folder typed in", kDatabase, "/nowhere/database",
         "/nowhere/database  (missing)", missing},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        if (testCase.typed) {
            Type(Field(dialog, testCase.sLabel), *testCase.typed);
        }
        QLabel& resolved = Resolved(dialog, testCase.sLabel);
        EXPECT_EQ(resolved.text(), testCase.sShown);
        EXPECT_EQ(resolved.palette().color(QPalette::WindowText), testCase.colour);
        EXPECT_GT(resolved.geometry().top(), Field(dialog, testCase.sLabel).geometry().bottom());
    }
}

TEST(SettingsDialog, OkAsksBeforeSavingAChangedPathThatDoesNotExistAndNoKeepsTheDialogOpen) {
    const CTempFolder folder;
    const QString sFolder = QString::fromStdString(folder.Path().string());
    // Names just the two changed paths. The drop folder "/b" was not touched, so it is not listed,
    // as the case with nothing changed brings no question at all.
    const QString sAsked = QStringLiteral(
        "Settings / These paths do not exist:\n\nMeta Database Path: /nowhere/database\n"
        "Sqlite cmd path: /nowhere/sqlite3\n\nSave anyway?");
    struct Case {
        const char* sCondition;
        QString sDatabase; // typed into its field with sShell; empty: both left as they opened
        QString sShell;
        QMessageBox::StandardButton eAnswer;
        QStringList asAsked;
        bool bAccepted;
    };
    const Case cases[] = {
        {"nothing changed, though the paths it opened with are missing",
         {},
         {},
         QMessageBox::No,
         {},
         true},
        {"a folder and a shell that exist",
         sFolder,
         QStringLiteral("/usr/bin/sqlite3"),
         QMessageBox::No,
         {},
         true},
        {"a folder and a shell that do not, and No",
         QStringLiteral("/nowhere/database"),
         QStringLiteral("/nowhere/sqlite3"),
         QMessageBox::No,
         {sAsked},
         false},
        {"a folder and a shell that do not, and Yes",
         QStringLiteral("/nowhere/database"),
         QStringLiteral("/nowhere/sqlite3"),
         QMessageBox::Yes,
         {sAsked},
         true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CSettingsDialog dialog({"/a", "/b", "/c", "5"});
        dialog.show();
        if (!testCase.sDatabase.isEmpty()) {
            Type(Field(dialog, kDatabase), testCase.sDatabase);
            Type(Field(dialog, kSqliteCmd), testCase.sShell);
        }
        // Has to live before OK is clicked: click() returns only once the question, if one opens,
        // has been answered.
        const CMessageBoxAnswers answers(testCase.eAnswer);
        DialogButton(dialog, QDialogButtonBox::Ok).click();
        EXPECT_EQ(answers.Asked(), testCase.asAsked);
        // Expects one true for each question, so {true} after one and an empty list after none.
        // With No as the default, a stray Enter does not save missing paths.
        EXPECT_EQ(answers.NoByDefault(), std::vector<bool>(testCase.asAsked.size(), true));
        // result() alone cannot tell a dialog still open from a rejected one, as both are not
        // Accepted; the visibility check that follows does.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, testCase.bAccepted);
        // No leaves the dialog open to correct the paths.
        EXPECT_EQ(dialog.isVisible(), !testCase.bAccepted);
    }
}

TEST(SettingsDialog, AFieldLeftAsItOpenedGivesBackItsExactBytes) {
    // Neither \xE4 before an ASCII letter nor \xFF is valid UTF-8, so these bytes would not
    // survive a round trip through QString. The literal is split after \xE4 because the following
    // "c" is a hex digit and would be read as part of the escape.
    const CSettingsPaths opened{"/srv/Ged\xE4"
                                "chtnis",
                                "/srv/drop\xFF", "/usr/bin/sqlite3", "5"};
    CSettingsDialog dialog(opened);
    EXPECT_EQ(dialog.Paths(), opened);
    // An edit gives up the old bytes of this field only; the database path must still come back
    // with its \xE4.
    Type(Field(dialog, kDropFolder), QStringLiteral("/srv/drop"));
    EXPECT_EQ(dialog.Paths(),
              (CSettingsPaths{opened.sPathDatabase, "/srv/drop", opened.sPathSqliteCmd, "5"}));
}

// File > Settings against a settings file that cannot be written: here a folder in its place.
TEST(SettingsCommand, ASaveThatFailsShowsTheFileAndTheReasonBesidesTheLogLines) {
    CWindowedApplication application;
    // A folder under the file's name makes the write fail with "Is a directory", whatever the
    // user's permissions.
    std::filesystem::create_directory(application.SettingsFile());
    // The message shows the absolute, normalised path, while the log lines below keep the relative
    // ".//" form.
    const std::string sFile =
        std::filesystem::absolute(application.SettingsFile()).lexically_normal().string();
    QString sShown;
    QTimer lookForTheMessage;
    QObject::connect(&lookForTheMessage, &QTimer::timeout, [&] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            sShown = pBox->windowTitle() + " / " + pBox->text();
            pBox->accept();
            // Stops after the first message, so sShown holds that one and a later box would not
            // overwrite it.
            lookForTheMessage.stop();
        }
    });
    const CLogCapture log;
    WithModalDialog(
        [&] { application.Application().OnSettings(); },
        [&](QDialog& dialog) {
            // A folder that exists, so that OK asks nothing before the save.
            Type(Field(dialog, kDropFolder),
                 QString::fromStdString(std::filesystem::temp_directory_path().string()));
            // Started after the typing and before the click, since OK saves and shows the message
            // before click() returns.
            lookForTheMessage.start(0);
            DialogButton(dialog, QDialogButtonBox::Ok).click();
        });
    EXPECT_EQ(sShown, QString::fromStdString("Settings / The settings could not be saved to " +
                                             sFile + ": Is a directory"));
    const auto asLine = log.Lines();
    // Fatal on purpose: the range of two lines below would run past the end of a shorter log.
    ASSERT_GE(asLine.size(), 2u);
    // Only the first two lines are compared; further lines may follow them.
    EXPECT_EQ(std::vector<std::string>(asLine.begin(), asLine.begin() + 2),
              (std::vector<std::string>{"SetPathCsvDropFolder Failed to write settings to "
                                        "file:.//korvelwallserversetup.ini",
                                        ".//korvelwallserversetup.ini: Is a directory"}));
}

// File > Settings against a real settings file in the application's working folder.
TEST(SettingsCommand, WritesOnlyThePathsThatChanged) {
    struct Case {
        const char* sName;
        std::optional<std::string> fileBefore;
        // Runs on the open dialog before the closing button is clicked.
        std::function<void(CSettingsDialog&)> edit;
        QDialogButtonBox::StandardButton close;
        std::optional<std::string> fileAfter; // nullopt: there is still no file
    };
    // The comment line, the CRLF ends, the capital D and the blanks around "=" are there to show
    // what a save keeps. Changing the path to "/srv/data" rewrites its line as
    // "PathDatabase=/srv/data", still with CRLF, and leaves the other lines alone.
    const std::string sOwnFile = "; paths of the wall server\r\n[KorvelWallServer]\r\n"
                                 "PathDatabase = /srv/Data\r\n";
    // A file that did not exist is written with plain "\n" and holds the changed keys only. An
    // added key follows the line ends already there, as "SnapshotsKept=0\r\n" does.
    const Case cases[] = {
        {"OK without a change and without a file",
         {},
         [](CSettingsDialog&) {},
         QDialogButtonBox::Ok,
         {}},
        {"OK without a change leaves the file byte for byte", sOwnFile, [](CSettingsDialog&) {},
         QDialogButtonBox::Ok, sOwnFile},
        {"only the drop folder picked",
         {},
         [](CSettingsDialog& dialog) {
             dialog.SetPathPickers(PickAlways(QStringLiteral("/srv/drop")));
             BrowseButton(dialog, kDropFolder).click();
         },
         QDialogButtonBox::Ok,
         "[KorvelWallServer]\nPathCsvDropFolder=/srv/drop\n"},
        {"a change of letter case only", sOwnFile,
         [](CSettingsDialog& dialog) { Type(Field(dialog, kDatabase), "/srv/data"); },
         QDialogButtonBox::Ok,
         "; paths of the wall server\r\n[KorvelWallServer]\r\nPathDatabase=/srv/data\r\n"},
        {"Cancel after a pick",
         {},
         [](CSettingsDialog& dialog) {
             dialog.SetPathPickers(PickAlways(QStringLiteral("/srv/drop")));
             BrowseButton(dialog, kDropFolder).click();
         },
         QDialogButtonBox::Cancel,
         {}},
        {"a pick keeps what was typed into another field",
         {},
         [](CSettingsDialog& dialog) {
             dialog.SetPathPickers(PickAlways(QStringLiteral("/srv/drop")));
             Type(Field(dialog, kDatabase), "/srv/typed");
             BrowseButton(dialog, kDropFolder).click();
         },
         QDialogButtonBox::Ok,
         "[KorvelWallServer]\nPathDatabase=/srv/typed\nPathCsvDropFolder=/srv/drop\n"},
        {"a value that is not UTF-8 stays as it was",
         "[KorvelWallServer]\nPathDatabase=/srv/d\xE9\n",
         [](CSettingsDialog& dialog) {
             // The edit touches the drop folder only, so the \xE9 in the database path, which is
             // not valid UTF-8, has to reach the new file unchanged.
             dialog.SetPathPickers(PickAlways(QStringLiteral("/srv/drop")));
             BrowseButton(dialog, kDropFolder).click();
         },
         QDialogButtonBox::Ok,
         "[KorvelWallServer]\nPathDatabase=/srv/d\xE9\nPathCsvDropFolder=/srv/drop\n"},
        {"only the number of snapshots kept", sOwnFile,
         [](CSettingsDialog& dialog) { NumberField(dialog, kSnapshotsKept).setValue(0); },
         QDialogButtonBox::Ok, sOwnFile + "SnapshotsKept=0\r\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // A fresh application for each case, so neither the file nor the components carry over
        // from the case before.
        CWindowedApplication application(testCase.fileBefore);
        // Weak pointers do not keep the old components alive, so expired() tells whether they were
        // really let go. Comparing addresses could mislead, as a new object may get the old one's
        // address.
        const std::weak_ptr<CDatabase> pDatabaseBefore = application.Application().Database();
        const std::weak_ptr<CScheduleMaker> pScheduleMakerBefore =
            application.Application().ScheduleMaker();
        // Paths that do not exist are saved when the user says so.
        const CMessageBoxAnswers answers(QMessageBox::Yes);
        WithModalDialog([&] { application.Application().OnSettings(); },
                        [&](QDialog& dialog) {
                            // The cast throws if the command opened some other dialog than the
                            // settings dialog.
                            testCase.edit(dynamic_cast<CSettingsDialog&>(dialog));
                            DialogButton(dialog, testCase.close).click();
                        });
        const std::string sSettingsFile = application.SettingsFile().string();
        // Fatal, because the content check below needs the file to be there. After Cancel, or OK
        // without a change, no file may have appeared.
        ASSERT_EQ(std::filesystem::exists(sSettingsFile), testCase.fileAfter.has_value());
        if (testCase.fileAfter) {
            EXPECT_EQ(ReadFile(sSettingsFile), *testCase.fileAfter);
        }
        // In these cases the file changes exactly when a setting changed, and then every
        // component is built anew from it.
        const bool bChanged = testCase.fileAfter != testCase.fileBefore;
        EXPECT_EQ(pDatabaseBefore.expired(), bChanged);
        EXPECT_EQ(pScheduleMakerBefore.expired(), bChanged);
        // Holds for both outcomes: kept components are still there, and dropped ones have
        // successors.
        ASSERT_TRUE(application.Application().Database());
        ASSERT_TRUE(application.Application().ScheduleMaker());
    }
}

} // namespace
