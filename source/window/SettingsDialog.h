#pragma once

#include "settings/SettingsLocation.h"
#include "settings/SettingsPaths.h"

#include <QDialog>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
struct CSettingKey;

// Edits the settings of the settings file, one row per setting: a path with a "..." button that
// opens a picker and changes only its own field, or a count in a number field. Under each path
// stands the path as the server resolves it, absolute, marked when the folder or the shell is
// missing, and for a file to be written, when its folder is missing. OK asks before it accepts a
// changed path that does not exist ("Save anyway?", No unless the user says otherwise). The caller
// takes the values with Paths() after OK. The widgets are owned by the dialog through the widget
// tree.
class CSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // What the "..." buttons open. An empty result means the user cancelled the picker.
    struct CPathPickers {
        std::function<QString(QWidget* pParent, const QString& sTitle)> pickFolder;
        std::function<QString(QWidget* pParent, const QString& sTitle, const QString& sStartPath,
                              const QString& sFilter)>
            pickFile;
        // A file to be written, which need not exist yet.
        std::function<QString(QWidget* pParent, const QString& sTitle, const QString& sStartPath)>
            pickNewFile;

        // The system's folder and file dialogs.
        static CPathPickers FileDialogs();
    };

    // Relative paths are resolved from where the settings file says (the working directory
    // unless told otherwise).
    explicit CSettingsDialog(
        const CSettingsPaths& paths, QWidget* pParent = nullptr,
        CSettingsLocation location = CSettingsLocation::InWorkingDirectory(std::string()));

    void SetPathPickers(CPathPickers pickers) { m_pickers = std::move(pickers); }

    // The settings as edited. A field left as it opened gives back exactly the text it opened
    // with.
    CSettingsPaths Paths() const;

private:
    // The field of one setting: a path's edit or a count's number field.
    struct CField {
        QLineEdit* pEdit = nullptr;
        QSpinBox* pCount = nullptr;
    };

    CField AddRow(QGridLayout& grid, const CSettingKey& key);
    // Only the picked field changes; what was typed into the others stays.
    void Browse(const CSettingKey& key, QLineEdit& edit);
    void ShowResolved(const CSettingKey& key, const QString& sPath, QLabel& resolved) const;
    // Accepts, after asking when a changed path does not exist.
    void AcceptAfterAsking();
    // The changed paths that do not exist, as "label: absolute path".
    QStringList MissingChangedPaths() const;

    const CSettingsPaths m_openedPaths;
    const CSettingsLocation m_location;
    CPathPickers m_pickers = CPathPickers::FileDialogs();
    // One field per setting, in the order of the settings table.
    std::vector<CField> m_aField;
};
