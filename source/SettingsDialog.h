#pragma once

#include "SettingsPaths.h"

#include <QDialog>

#include <functional>

class QGridLayout;
class QLineEdit;

// Edits the three paths of the settings file. Each "..." button opens a picker that changes only
// its own field; the caller takes the values with Paths() after OK. The widgets are owned by the
// dialog through the widget tree.
class CSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // What the "..." buttons open. An empty result means the user cancelled the picker.
    struct CPathPickers {
        std::function<QString(QWidget* pParent, const QString& sTitle)> pickFolder;
        std::function<QString(QWidget* pParent, const QString& sTitle, const QString& sStartPath,
                              const QString& sFilter)>
            pickFile;

        // The system's folder and file dialogs.
        static CPathPickers FileDialogs();
    };

    explicit CSettingsDialog(const CSettingsPaths& paths, QWidget* pParent = nullptr);

    void SetPathPickers(CPathPickers pickers) { m_pickers = std::move(pickers); }

    // The paths as edited. A field left as it opened gives back exactly the text it opened with.
    CSettingsPaths Paths() const;

private:
    QLineEdit* AddPathRow(QGridLayout& grid, const QString& sLabel, const std::string& sPath,
                          void (CSettingsDialog::*onBrowse)());
    void OnBrowsePathDatabase();
    void OnBrowseCsvDropFolder();
    void OnBrowseSqliteCmd();
    void BrowseForFolder(QLineEdit& edit, const QString& sTitle);

    const CSettingsPaths m_openedPaths;
    CPathPickers m_pickers = CPathPickers::FileDialogs();
    QLineEdit* m_editPathDatabase;
    QLineEdit* m_editCsvDropFolder;
    QLineEdit* m_editSqliteCmd;
};
