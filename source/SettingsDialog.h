#pragma once

#include "SettingsPaths.h"

#include <QDialog>

#include <functional>
#include <vector>

class QGridLayout;
class QLineEdit;
class QSpinBox;
struct CSettingKey;

// Edits the settings of the settings file, one row per setting: a path with a "..." button that
// opens a picker and changes only its own field, or a count in a number field. The caller takes
// the values with Paths() after OK. The widgets are owned by the dialog through the widget tree.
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

    const CSettingsPaths m_openedPaths;
    CPathPickers m_pickers = CPathPickers::FileDialogs();
    // One field per setting, in the order of the settings table.
    std::vector<CField> m_aField;
};
