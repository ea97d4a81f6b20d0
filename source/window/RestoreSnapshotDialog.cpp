/*
 * Fills a tree with the snapshots of the conflict chosen in the combo box and turns the operator's
 * pick into a database file and snapshot name. A change of conflict runs ShowConflict, which
 * rebuilds the rows; a change of row runs UpdateOk. The button's state, the result and the
 * acceptance all rest on CurrentSnapshot, so they agree on what counts as a pick. Nothing is
 * restored here: the caller acts on Choice() after the dialog was accepted.
 */
#include "window/RestoreSnapshotDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The column that keeps, with the snapshot's name, its place in the conflict's list.
constexpr int kNameColumn = 0;
// Rows run in the reverse of aSnapshot, so each keeps its index there instead of relying on its
// row number.
constexpr int kIndexRole = Qt::UserRole;

QString Text(const std::string& sText) {
    return QString::fromStdString(sText);
}

// Counts that could not be read become a phrase, so the label and the confirmation still have
// something to say.
QString Holds(const std::optional<CRollCounts>& counts) {
    return counts ? Text(counts->Describe()) : QStringLiteral("unknown: it cannot be read");
}

} // namespace

// The list is moved in and stays const, so the pointers CurrentConflict and CurrentSnapshot give
// out hold as long as the dialog lives.
CRestoreSnapshotDialog::CRestoreSnapshotDialog(std::vector<CConflictSnapshots> aConflict,
                                               QWidget* pParent)
    : QDialog(pParent), m_aConflict(std::move(aConflict)), m_pConflict(new QComboBox(this)),
      m_pCurrent(new QLabel(this)), m_pSnapshots(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("Restore a snapshot"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pConflictLabel = new QLabel(QStringLiteral("&Conflict"), this);
    pConflictLabel->setBuddy(m_pConflict);
    pLayout->addWidget(pConflictLabel);
    pLayout->addWidget(m_pConflict);
    pLayout->addWidget(m_pCurrent);
    auto* pSnapshotsLabel = new QLabel(QStringLiteral("&Snapshots, newest first"), this);
    pSnapshotsLabel->setBuddy(m_pSnapshots);
    pLayout->addWidget(pSnapshotsLabel);
    m_pSnapshots->setHeaderLabels({QStringLiteral("Snapshot"), QStringLiteral("Taken"),
                                   QStringLiteral("Names"), QStringLiteral("Wall"),
                                   QStringLiteral("Poppies")});
    m_pSnapshots->setRootIsDecorated(false);
    m_pSnapshots->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pLayout->addWidget(m_pSnapshots);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pOk = pButtons->button(QDialogButtonBox::Ok);
    m_pOk->setText(QStringLiteral("&Restore..."));
    // accept is virtual, so this reaches the override below and its confirmation, not the base
    // class.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);

    for (const auto& conflict : m_aConflict) {
        m_pConflict->addItem(Text(conflict.sConflictName + " (" + conflict.sDatabaseFile + ")"));
    }
    // Connected after the combo box is filled, because its first item becomes current by itself
    // and would run ShowConflict early. The explicit call below then fills the rows once, and also
    // covers an empty list.
    connect(m_pConflict, &QComboBox::currentIndexChanged, this,
            &CRestoreSnapshotDialog::ShowConflict);
    connect(m_pSnapshots, &QTreeWidget::currentItemChanged, this,
            &CRestoreSnapshotDialog::UpdateOk);
    ShowConflict();
    // Half as wide again as the hint, taken after the rows are in.
    resize(sizeHint().width() * 3 / 2, sizeHint().height());
}

void CRestoreSnapshotDialog::ShowConflict() {
    m_pSnapshots->clear();
    const CConflictSnapshots* pConflict = CurrentConflict();
    if (pConflict == nullptr) {
        m_pCurrent->setText(m_aConflict.empty()
                                ? QStringLiteral("The metadata database names no conflict.")
                                : QString());
        // Called directly on both ways out, as an empty tree need not signal a change of row.
        UpdateOk();
        return;
    }
    m_pCurrent->setText(QStringLiteral("It holds now: ") + Holds(pConflict->current) +
                        (pConflict->aSnapshot.empty()
                             ? QStringLiteral("\nNo snapshot of it was taken yet.")
                             : QString()));
    // Counts down without letting the unsigned index wrap inside the loop: three snapshots give 2,
    // 1, 0, and an empty list skips the body. The last entry thus becomes the first row.
    for (std::size_t i = pConflict->aSnapshot.size(); i-- > 0;) {
        const CSnapshotEntry& snapshot = pConflict->aSnapshot[i];
        auto* pItem = new QTreeWidgetItem(m_pSnapshots);
        pItem->setText(kNameColumn, Text(snapshot.sName));
        pItem->setData(kNameColumn, kIndexRole, static_cast<qulonglong>(i));
        pItem->setText(1, Text(snapshot.TakenText()));
        if (snapshot.counts) {
            pItem->setText(2, Text(CRollCounts::Text(snapshot.counts->iNames)));
            pItem->setText(3, Text(CRollCounts::Text(snapshot.counts->iWall)));
            pItem->setText(4, Text(CRollCounts::Text(snapshot.counts->iPoppies)));
        } else {
            // The reason takes the place of the counts, and the row stays visible but cannot be
            // picked.
            pItem->setText(2, QStringLiteral("unreadable: ") + Text(snapshot.sUnreadable));
            pItem->setDisabled(true);
        }
    }
    // Only the top row is tried. If it is unreadable, no older one is picked in its stead, and the
    // operator has to choose.
    if (m_pSnapshots->topLevelItemCount() > 0 && !m_pSnapshots->topLevelItem(0)->isDisabled()) {
        m_pSnapshots->setCurrentItem(m_pSnapshots->topLevelItem(0));
    }
    UpdateOk();
}

void CRestoreSnapshotDialog::UpdateOk() {
    m_pOk->setEnabled(Choice().has_value());
}

// The index is -1 while the combo box is empty, so the sign is tested before the cast to an
// unsigned type.
const CConflictSnapshots* CRestoreSnapshotDialog::CurrentConflict() const {
    const int iConflict = m_pConflict->currentIndex();
    return iConflict >= 0 && static_cast<std::size_t>(iConflict) < m_aConflict.size()
               ? &m_aConflict[static_cast<std::size_t>(iConflict)]
               : nullptr;
}

// Null when there is no conflict, no current row or a disabled one, which a tree can still have as
// its current item.
const CSnapshotEntry* CRestoreSnapshotDialog::CurrentSnapshot() const {
    const CConflictSnapshots* pConflict = CurrentConflict();
    const QTreeWidgetItem* pItem = m_pSnapshots->currentItem();
    if (pConflict == nullptr || pItem == nullptr || pItem->isDisabled()) {
        return nullptr;
    }
    const auto iSnapshot = pItem->data(kNameColumn, kIndexRole).toULongLong();
    return iSnapshot < pConflict->aSnapshot.size() ? &pConflict->aSnapshot[iSnapshot] : nullptr;
}

std::optional<CSnapshotChoice> CRestoreSnapshotDialog::Choice() const {
    const CSnapshotEntry* pSnapshot = CurrentSnapshot();
    if (pSnapshot == nullptr) {
        return std::nullopt;
    }
    // CurrentConflict() needs no test here: a snapshot was found, which it is only within a
    // conflict. The names are copied, so the choice outlives the dialog.
    return CSnapshotChoice{CurrentConflict()->sDatabaseFile, pSnapshot->sName};
}

// The five texts are put in by one arg() call, so a percent sign in a conflict or file name is not
// read as a placeholder.
QString CRestoreSnapshotDialog::Confirmation(const CConflictSnapshots& conflict,
                                             const CSnapshotEntry& snapshot) const {
    return QStringLiteral("Restore the roll database of %1 (%2) from the snapshot taken %3?\n\n"
                          "This replaces the whole database, its nominal roll, wall, poppies "
                          "and schedule, which now holds %4, by the snapshot, which holds %5. "
                          "Display clients then read it again.")
        .arg(Text(conflict.sConflictName), Text(conflict.sDatabaseFile), Text(snapshot.TakenText()),
             Holds(conflict.current), Holds(snapshot.counts));
}

// Without a pick it returns and the dialog stays open, whatever called it. Cancelling the
// confirmation does the same, so the operator can pick another snapshot.
void CRestoreSnapshotDialog::accept() {
    const CSnapshotEntry* pSnapshot = CurrentSnapshot();
    if (pSnapshot == nullptr) {
        return;
    }
    QMessageBox confirm(QMessageBox::Warning, windowTitle(),
                        Confirmation(*CurrentConflict(), *pSnapshot),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    confirm.button(QMessageBox::Ok)->setText(QStringLiteral("Restore"));
    // Enter pressed out of habit cancels; replacing the database takes a deliberate choice.
    confirm.setDefaultButton(QMessageBox::Cancel);
    if (confirm.exec() == QMessageBox::Ok) {
        QDialog::accept();
    }
}
