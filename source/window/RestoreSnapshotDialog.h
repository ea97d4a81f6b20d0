#pragma once

#include "snapshots/SnapshotList.h"

#include <QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// Lets the operator pick a conflict and a snapshot of its roll database, newest first, each with
// the time it was taken and what it holds. OK asks for confirmation, stating what the restore
// replaces, before the dialog accepts; the caller then takes Choice(). The widgets are owned by
// the dialog through the widget tree.
class CRestoreSnapshotDialog : public QDialog {
    Q_OBJECT

public:
    explicit CRestoreSnapshotDialog(std::vector<CConflictSnapshots> aConflict,
                                    QWidget* pParent = nullptr);

    // The conflict's database and the snapshot picked; nothing while no snapshot is picked.
    std::optional<CSnapshotChoice> Choice() const;

    // Accepts only once the operator confirmed the restore.
    void accept() override;

private:
    void ShowConflict();
    void UpdateOk();
    const CConflictSnapshots* CurrentConflict() const;
    const CSnapshotEntry* CurrentSnapshot() const;
    QString Confirmation(const CConflictSnapshots& conflict, const CSnapshotEntry& snapshot) const;

    const std::vector<CConflictSnapshots> m_aConflict;
    QComboBox* m_pConflict;
    QLabel* m_pCurrent;
    QTreeWidget* m_pSnapshots;
    QPushButton* m_pOk;
};
