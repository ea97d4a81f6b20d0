/*
 * Builds a form with a field for each entry of kSettingKeys and reads the edited values back
 * through the same table. Each key carries a pointer to its member of CSettingsPaths, so one loop
 * serves all settings, and m_aField runs parallel to the table. While a path is typed, the label
 * below it shows where it leads and whether that is there. OK asks before it accepts changed paths
 * that are missing, and an untouched field gives back the very text it was opened with.
 */
#include "window/SettingsDialog.h"

#include "platform/FileAccess.h"
#include "settings/SettingKeys.h"
#include "window/LevelColours.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QToolButton>

#include <filesystem>

namespace {

// Room for a typical absolute path without scrolling.
constexpr int kPathFieldCharacters = 64;

// A stray byte such as 0xFF is shown as a replacement character, and converting that back would
// give three other bytes. Comparing in the shown form finds the field untouched and returns the
// original.
std::string EditedValue(const QLineEdit& edit, const std::string& sOpened) {
    // Untouched text keeps its exact bytes, even where they are not valid UTF-8.
    return edit.text() == QString::fromStdString(sOpened) ? sOpened : edit.text().toStdString();
}

// The count a field opens with: the text's, or the default for text that is not a count.
int OpenedCount(const CSettingKey& key, const std::string& sOpened) {
    // Should the default not be a count either, the field opens with 0.
    return CountValue(key, sOpened).value_or(CountValue(key, key.sDefault).value_or(0));
}

// The path, resolved and absolute, is there as its setting needs it: a folder, or a shell to run.
// A file to be written is there when its folder is.
bool IsThere(const CSettingKey& key, const std::string& sFull) {
    switch (key.picker) {
    case ESettingPicker::Folder:
        return IsFolder(sFull);
    case ESettingPicker::File:
        return CanRun(sFull);
    case ESettingPicker::NewFile:
        // For "/srv/out/roll.db" the folder "/srv/out" is tested; the file itself may be absent.
        return IsFolder(std::filesystem::path(sFull).parent_path().string());
    case ESettingPicker::Count:
        break;
    }
    return true;
}

} // namespace

// Qt's own dialogs behind plain functions. Each gives an empty string when cancelled, which Browse
// takes as no change. The folder picker gets no start path.
CSettingsDialog::CPathPickers CSettingsDialog::CPathPickers::FileDialogs() {
    return {[](QWidget* pParent, const QString& sTitle) {
                return QFileDialog::getExistingDirectory(pParent, sTitle);
            },
            [](QWidget* pParent, const QString& sTitle, const QString& sStartPath,
               const QString& sFilter) {
                return QFileDialog::getOpenFileName(pParent, sTitle, sStartPath, sFilter);
            },
            [](QWidget* pParent, const QString& sTitle, const QString& sStartPath) {
                return QFileDialog::getSaveFileName(pParent, sTitle, sStartPath);
            }};
}

CSettingsDialog::CSettingsDialog(const CSettingsPaths& paths, QWidget* pParent,
                                 CSettingsLocation location)
    : QDialog(pParent), m_openedPaths(paths), m_location(std::move(location)) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* pLayout = new QGridLayout(this);
    for (const CSettingKey& key : kSettingKeys) {
        // Fields are added in table order, one for each key, because Paths() finds them by the
        // key's index.
        m_aField.push_back(AddRow(*pLayout, key));
    }

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CSettingsDialog::AcceptAfterAsking);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Makes an empty row as a gap. Setting its height already adds it to the grid, so the next
    // rowCount() is one higher and the buttons land below the gap.
    pLayout->setRowMinimumHeight(pLayout->rowCount(), pLayout->verticalSpacing());
    pLayout->addWidget(pButtons, pLayout->rowCount(), 0, 1, 2);
    // The dialog keeps to its size hint and cannot be resized, so whatever widens the hint widens
    // the dialog.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}

// A path takes three grid rows, label, field and resolved path, and a count two: starting at row
// 4, a path fills 4, 5 and 6. Exactly one pointer of the returned field is set, and Paths() tells
// the kinds apart by it.
CSettingsDialog::CField CSettingsDialog::AddRow(QGridLayout& grid, const CSettingKey& key) {
    const QString sLabel = QString::fromUtf8(key.sLabel);
    auto* pLabel = new QLabel(sLabel, this);
    const int iRow = grid.rowCount();
    if (iRow > 0) {
        // Each label sits closer to its own field than to the field above.
        pLabel->setContentsMargins(0, pLabel->fontMetrics().height() / 2, 0, 0);
    }
    grid.addWidget(pLabel, iRow, 0, 1, 2);
    if (key.picker == ESettingPicker::Count) {
        auto* pCount = new QSpinBox(this);
        // The range goes first, since a spin box starts with a maximum of 99 and would cut a
        // larger value down to that.
        pCount->setRange(0, key.iMaximum);
        pCount->setValue(OpenedCount(key, m_openedPaths.*key.pValue));
        pLabel->setBuddy(pCount);
        grid.addWidget(pCount, iRow + 1, 0, Qt::AlignLeft);
        return {nullptr, pCount};
    }
    auto* pEdit = new QLineEdit(QString::fromStdString(m_openedPaths.*key.pValue), this);
    pEdit->setMinimumWidth(kPathFieldCharacters * pEdit->fontMetrics().averageCharWidth());
    pLabel->setBuddy(pEdit);
    auto* pBrowse = new QToolButton(this);
    pBrowse->setText(QStringLiteral("..."));
    pBrowse->setAccessibleName(QStringLiteral("Browse: ") + sLabel);
    // The lambda keeps a reference to the key, so AddRow must be given an entry of the table, not
    // a temporary.
    connect(pBrowse, &QToolButton::clicked, this, [this, &key, pEdit] { Browse(key, *pEdit); });
    grid.addWidget(pEdit, iRow + 1, 0);
    grid.addWidget(pBrowse, iRow + 1, 1);
    auto* pResolved = new QLabel(this);
    pResolved->setAccessibleName(QStringLiteral("Resolved: ") + sLabel);
    pResolved->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the dialog; its tool tip shows all of it.
    pResolved->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Called once by hand, as textChanged reports only later edits.
    ShowResolved(key, pEdit->text(), *pResolved);
    connect(pEdit, &QLineEdit::textChanged, this, [this, &key, pResolved](const QString& sPath) {
        ShowResolved(key, sPath, *pResolved);
    });
    grid.addWidget(pResolved, iRow + 2, 0, 1, 2);
    return {pEdit, nullptr};
}

void CSettingsDialog::ShowResolved(const CSettingKey& key, const QString& sPath,
                                   QLabel& resolved) const {
    // Empty text counts as "none" only where the key has no default; otherwise it is resolved like
    // any other text.
    if (sPath.isEmpty() && *key.sDefault == '\0') {
        resolved.setText(QStringLiteral("none"));
        resolved.setToolTip(QString());
        ShowInLevelColour(resolved, ELogLevel::Info);
        return;
    }
    const std::string sFull = m_location.ResolveFull(sPath.toStdString());
    const bool bThere = IsThere(key, sFull);
    QString sText = QString::fromStdString(sFull);
    if (!bThere) {
        switch (key.picker) {
        case ESettingPicker::Folder:
            sText += QStringLiteral("  (missing)");
            break;
        case ESettingPicker::File:
            sText += QStringLiteral("  (missing or not executable)");
            break;
        case ESettingPicker::NewFile:
            sText += QStringLiteral("  (its folder is missing)");
            break;
        case ESettingPicker::Count:
            break;
        }
    }
    resolved.setText(sText);
    resolved.setToolTip(sText);
    // Set on each change, so a path that is corrected loses the red again.
    ShowInLevelColour(resolved, bThere ? ELogLevel::Info : ELogLevel::Error);
}

// A count is compared as a number with what the field opened with. If the stored text is "abc" and
// the default "30", the field shows 30: left alone it gives back "abc", set to 31 it gives "31".
CSettingsPaths CSettingsDialog::Paths() const {
    CSettingsPaths paths;
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
        const CSettingKey& key = kSettingKeys[i];
        const std::string& sOpened = m_openedPaths.*key.pValue;
        const CField& field = m_aField[i];
        if (field.pCount == nullptr) {
            paths.*key.pValue = EditedValue(*field.pEdit, sOpened);
        } else if (field.pCount->value() == OpenedCount(key, sOpened)) {
            paths.*key.pValue = sOpened;
        } else {
            paths.*key.pValue = std::to_string(field.pCount->value());
        }
    }
    return paths;
}

void CSettingsDialog::AcceptAfterAsking() {
    const QStringList asMissing = MissingChangedPaths();
    // The question comes only when something is missing, and No is its default. Any answer but Yes
    // keeps the dialog open with the edits in place.
    if (!asMissing.isEmpty() &&
        QMessageBox::question(
            this, QStringLiteral("Settings"),
            QStringLiteral("These paths do not exist:\n\n") + asMissing.join(QLatin1Char('\n')) +
                QStringLiteral("\n\nSave anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    accept();
}

QStringList CSettingsDialog::MissingChangedPaths() const {
    const CSettingsPaths edited = Paths();
    QStringList asMissing;
    for (const CSettingKey& key : kSettingKeys) {
        const std::string& sEdited = edited.*key.pValue;
        // Paths the user did not change are passed over even when they are missing, so an old gap
        // does not hold up an unrelated edit; their label still shows it in red.
        if (key.picker == ESettingPicker::Count || sEdited == m_openedPaths.*key.pValue) {
            continue;
        }
        // The full path is tested and listed, so the user sees where a relative one would lead.
        const std::string sFull = m_location.ResolveFull(sEdited);
        if (!IsThere(key, sFull)) {
            asMissing.append(QString::fromUtf8(key.sLabel) + QStringLiteral(": ") +
                             QString::fromStdString(sFull));
        }
    }
    return asMissing;
}

void CSettingsDialog::Browse(const CSettingKey& key, QLineEdit& edit) {
    const QString sTitle = QString::fromUtf8(key.sPickerTitle);
    const QString sPicked =
        key.picker == ESettingPicker::Folder ? m_pickers.pickFolder(this, sTitle)
        : key.picker == ESettingPicker::NewFile
            ? m_pickers.pickNewFile(this, sTitle, edit.text())
            : m_pickers.pickFile(this, sTitle, edit.text(), QStringLiteral("All files (*)"));
    if (!sPicked.isEmpty()) {
        // Setting the text fires textChanged, which brings the resolved label up to date. After a
        // cancelled picker the field keeps its text.
        edit.setText(sPicked);
    }
}
