/*
 * Shows the three paths as editable rows and gives back what was entered; it writes no settings
 * itself. The constructor builds the rows through AddPathRow, a row's "..." button runs a picker
 * from m_pickers and puts the choice into that row's field, and Paths() reads the fields. OK and
 * Cancel only close the dialog, so the caller must look at its result before using Paths().
 */
#include "SettingsDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Room for a typical absolute path without scrolling.
constexpr int kPathFieldCharacters = 64;

// fromStdString turns bytes that are not UTF-8 into replacement characters, which toStdString
// cannot turn back: a byte FF would return as EF BF BD. The opened value goes through the same
// conversion before the comparison, so untouched text matches.
std::string EditedValue(const QLineEdit& edit, const std::string& sOpened) {
    // Untouched text keeps its exact bytes, even where they are not valid UTF-8.
    return edit.text() == QString::fromStdString(sOpened) ? sOpened : edit.text().toStdString();
}

} // namespace

// Both Qt functions return an empty string when the user cancels, which the browse methods take as
// no change.
CSettingsDialog::CPathPickers CSettingsDialog::CPathPickers::FileDialogs() {
    return {[](QWidget* pParent, const QString& sTitle) {
                return QFileDialog::getExistingDirectory(pParent, sTitle);
            },
            [](QWidget* pParent, const QString& sTitle, const QString& sStartPath,
               const QString& sFilter) {
                return QFileDialog::getOpenFileName(pParent, sTitle, sStartPath, sFilter);
            }};
}

CSettingsDialog::CSettingsDialog(const CSettingsPaths& paths, QWidget* pParent)
    : QDialog(pParent), m_openedPaths(paths) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* pLayout = new QGridLayout(this);
    m_editPathDatabase = AddPathRow(*pLayout, QStringLiteral("Meta Database Path"),
                                    paths.sPathDatabase, &CSettingsDialog::OnBrowsePathDatabase);
    m_editCsvDropFolder =
        AddPathRow(*pLayout, QStringLiteral("Csv Drop Folder Path"), paths.sPathCsvDropFolder,
                   &CSettingsDialog::OnBrowseCsvDropFolder);
    m_editSqliteCmd = AddPathRow(*pLayout, QStringLiteral("Sqlite cmd path"), paths.sPathSqliteCmd,
                                 &CSettingsDialog::OnBrowseSqliteCmd);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This call itself adds an empty row as a spacer, so the next rowCount() is one higher and the
    // buttons land below the gap.
    pLayout->setRowMinimumHeight(pLayout->rowCount(), pLayout->verticalSpacing());
    pLayout->addWidget(pButtons, pLayout->rowCount(), 0, 1, 2);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}

QLineEdit* CSettingsDialog::AddPathRow(QGridLayout& grid, const QString& sLabel,
                                       const std::string& sPath,
                                       void (CSettingsDialog::*onBrowse)()) {
    auto* pEdit = new QLineEdit(QString::fromStdString(sPath), this);
    // The dialog's size is fixed to its layout, so the user cannot widen the field and this
    // minimum decides its room.
    pEdit->setMinimumWidth(kPathFieldCharacters * pEdit->fontMetrics().averageCharWidth());
    auto* pLabel = new QLabel(sLabel, this);
    pLabel->setBuddy(pEdit);
    auto* pBrowse = new QToolButton(this);
    pBrowse->setText(QStringLiteral("..."));
    // The buttons all show the same "...", so the label tells them apart for a screen reader.
    pBrowse->setAccessibleName(QStringLiteral("Browse: ") + sLabel);
    connect(pBrowse, &QToolButton::clicked, this, onBrowse);

    // Read once, because adding widgets raises rowCount(). With iRow 3 the label takes row 3, the
    // field and button row 4, and the next call starts at 5.
    const int iRow = grid.rowCount();
    if (iRow > 0) {
        // Each label sits closer to its own field than to the field above.
        pLabel->setContentsMargins(0, pLabel->fontMetrics().height() / 2, 0, 0);
    }
    grid.addWidget(pLabel, iRow, 0, 1, 2);
    grid.addWidget(pEdit, iRow + 1, 0);
    grid.addWidget(pBrowse, iRow + 1, 1);
    return pEdit;
}

CSettingsPaths CSettingsDialog::Paths() const {
    return {EditedValue(*m_editPathDatabase, m_openedPaths.sPathDatabase),
            EditedValue(*m_editCsvDropFolder, m_openedPaths.sPathCsvDropFolder),
            EditedValue(*m_editSqliteCmd, m_openedPaths.sPathSqliteCmd)};
}

void CSettingsDialog::OnBrowsePathDatabase() {
    BrowseForFolder(*m_editPathDatabase, QStringLiteral("Meta Database Path"));
}

void CSettingsDialog::OnBrowseCsvDropFolder() {
    BrowseForFolder(*m_editCsvDropFolder, QStringLiteral("Csv Drop Folder Path"));
}

void CSettingsDialog::OnBrowseSqliteCmd() {
    // The picker starts from the field's present text, which may be typed and not yet accepted.
    const QString sFile =
        m_pickers.pickFile(this, QStringLiteral("Select input data file."), m_editSqliteCmd->text(),
                           QStringLiteral("All files (*)"));
    if (!sFile.isEmpty()) {
        m_editSqliteCmd->setText(sFile);
    }
}

void CSettingsDialog::BrowseForFolder(QLineEdit& edit, const QString& sTitle) {
    // Only the picked field changes; what was typed into the others stays.
    const QString sFolder = m_pickers.pickFolder(this, sTitle);
    if (!sFolder.isEmpty()) {
        edit.setText(sFolder);
    }
}
