/*
 * Builds a panel of empty tables once, then refills them from the status and search results handed
 * to it. Show replaces the conflicts, the opening names and the waiting files together, and ends
 * with the time of the reading. A search runs in two halves: RequestFind emits the text and leaves
 * a note that it is looking, and ShowFoundNames later replaces that note with the result. What was
 * seen of the wall counters is carried from one Show to the next, because the rebuild time comes
 * from comparing two readings.
 */
#include "window/ConflictsPanel.h"

#include "operators/FindReport.h"
#include "operators/NameFinder.h"
#include "operators/ServerStatus.h"
#include "window/LevelColours.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kRebuiltTip =
    "When this window saw the wall's change counter rise. The server stores no time of an import; "
    "it rebuilds a wall after every pass that imported into its database.";

QString Text(const std::string& sText) {
    return QString::fromStdString(sText);
}

// A missing value becomes a dash, so it cannot be mistaken for a count of 0.
QString Number(const std::optional<std::int64_t>& iValue) {
    return iValue ? QString::number(*iValue) : QStringLiteral("-");
}

// The table starts without rows, and its column count comes from the headings. The last column
// stretches unless FitToContents turns that off later.
QTableWidget* MakeTable(const QStringList& asHeading, const QString& sName, QWidget* pParent) {
    auto* pTable = new QTableWidget(0, static_cast<int>(asHeading.size()), pParent);
    pTable->setObjectName(sName);
    pTable->setHorizontalHeaderLabels(asHeading);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->verticalHeader()->hide();
    pTable->horizontalHeader()->setStretchLastSection(true);
    return pTable;
}

// Makes the table's columns as wide as what they show, and its size hint as large as all of it;
// but for the column given to stretch, which takes the room left and wraps its text.
void FitToContents(QTableWidget& table, std::optional<int> iStretchedColumn) {
    table.setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table.setWordWrap(true);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView& header = *table.horizontalHeader();
    // While the last section stretches, that setting overrides the resize mode given to the last
    // column, so it has to go before the modes below can hold.
    header.setStretchLastSection(false);
    header.setSectionResizeMode(QHeaderView::ResizeToContents);
    if (iStretchedColumn) {
        // Comes after the call for the whole header, which sets the mode of every column and would
        // undo this one.
        header.setSectionResizeMode(*iStretchedColumn, QHeaderView::Stretch);
    }
}

QLabel* MakeHeading(const QString& sText, QWidget* pParent) {
    auto* pLabel = new QLabel(sText, pParent);
    QFont font = pLabel->font();
    font.setBold(true);
    pLabel->setFont(font);
    return pLabel;
}

// The row must already exist, so callers set the row count first. The table owns the new items and
// deletes those they replace, along with their tool tips, colours and data; callers therefore set
// these again after each call.
void SetRow(QTableWidget& table, int iRow, const QStringList& asCell) {
    for (int iColumn = 0; iColumn < asCell.size(); ++iColumn) {
        table.setItem(iRow, iColumn, new QTableWidgetItem(asCell[iColumn]));
    }
}

// Failures stand out as errors do in the log, files held back as warnings.
QColor StateColour(EWaitingState eState) {
    switch (eState) {
    case EWaitingState::Failed:
    case EWaitingState::Unreadable:
        return LevelColour(ELogLevel::Error);
    case EWaitingState::Unmapped:
        return LevelColour(ELogLevel::Warning);
    case EWaitingState::BeingWritten:
    case EWaitingState::Waiting:
        break;
    }
    // An invalid colour tells ShowWaitingFiles to leave the cell in the table's own text colour.
    return QColor();
}

// " Could not read: " and what could not be read, or nothing.
QString CouldNotRead(const std::vector<std::string>& asUnreadable) {
    if (asUnreadable.empty()) {
        return {};
    }
    // For "a" and "b" the result is " Could not read: a; b". The leading space lets callers append
    // it straight to a sentence.
    QStringList asText;
    for (const auto& sUnreadable : asUnreadable) {
        asText.append(Text(sUnreadable));
    }
    return QStringLiteral(" Could not read: ") + asText.join(QStringLiteral("; "));
}

// How wide the found names' conflict column may grow, in characters.
constexpr int kConflictColumnCharacters = 12;

// SetRow places cells by position, so ShowFoundNames has to fill its rows in the order of these
// headings.
QStringList FoundNameColumns() {
    QStringList asColumn;
    for (const char* sColumn : kFoundNameColumns) {
        asColumn.append(QString::fromUtf8(sColumn));
    }
    return asColumn;
}

} // namespace

CConflictsPanel::CConflictsPanel(QWidget* pParent)
    : QWidget(pParent), m_pFindName(new QLineEdit(this)),
      m_pFoundNames(MakeTable(FoundNameColumns(), QStringLiteral("foundNames"), this)),
      m_pFindSummary(new QLabel(this)), m_pFoundDetail(new QLabel(this)),
      m_pConflicts(MakeTable({"Conflict", "Names", "Wall", "Poppies", "Today's\nstart",
                              "Time window", "Wall\nchanges", "Schedule\nchanges", "Wall rebuilt"},
                             QStringLiteral("conflicts"), this)),
      m_pOpeningNames(new QTreeWidget(this)),
      m_pWaitingFiles(MakeTable({"File", "State", "Reason"}, QStringLiteral("waitingFiles"), this)),
      m_pUpdated(new QLabel(this)) {
    // The tip belongs to "Wall rebuilt", found here as the last column; a column added after it
    // would take the tip instead.
    m_pConflicts->horizontalHeaderItem(m_pConflicts->columnCount() - 1)
        ->setToolTip(QString::fromUtf8(kRebuiltTip));
    m_pOpeningNames->setObjectName(QStringLiteral("openingNames"));
    m_pOpeningNames->setHeaderLabels({QStringLiteral("Position"), QStringLiteral("Name")});
    m_pOpeningNames->setRootIsDecorated(false);
    m_pOpeningNames->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_pUpdated->setObjectName(QStringLiteral("updated"));
    m_pUpdated->setWordWrap(true);

    m_pFindName->setObjectName(QStringLiteral("findName"));
    m_pFindName->setPlaceholderText(QStringLiteral("Surname, id or service number; Return"));
    m_pFindName->setClearButtonEnabled(true);
    m_pFindName->setToolTip(
        QStringLiteral("The people whose surname starts with the text, or whose id or service "
                       "number it is, with the next days the wall shows their name (Ctrl+F)"));
    connect(m_pFindName, &QLineEdit::returnPressed, this, &CConflictsPanel::RequestFind);
    m_pFoundNames->setWordWrap(false); // a row a line: more of them in view
    // The table and the detail line stay hidden until a search finds somebody; ShowFoundNames
    // shows or hides both together.
    m_pFoundNames->hide();
    m_pFindSummary->setObjectName(QStringLiteral("findSummary"));
    m_pFindSummary->setWordWrap(true);
    m_pFindSummary->hide();
    m_pFoundDetail->setObjectName(QStringLiteral("foundDetail"));
    m_pFoundDetail->setWordWrap(true);
    m_pFoundDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pFoundDetail->hide();
    // The signal carries the new row first, then the column and the previous cell; the slot takes
    // the row alone.
    connect(m_pFoundNames, &QTableWidget::currentCellChanged, this,
            &CConflictsPanel::ShowFoundDetail);
    auto* pFindRow = new QHBoxLayout;
    auto* pFindLabel = new QLabel(QStringLiteral("Find a &name:"), this);
    // The buddy makes the label's mnemonic, the n of "name", move the keyboard into the field.
    pFindLabel->setBuddy(m_pFindName);
    pFindRow->addWidget(pFindLabel);
    pFindRow->addWidget(m_pFindName, 1);

    FitToContents(*m_pConflicts, std::nullopt);
    // Column 2 is the reason, the longest text, so it takes the room left and wraps. The conflicts
    // table stretches no column.
    FitToContents(*m_pWaitingFiles, 2);
    // Each part takes the height its rows need; room to spare goes to the opening names and the
    // waiting files, which grow with what the server holds.
    m_pConflicts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pFindRow);
    pLayout->addWidget(m_pFindSummary);
    // What was asked for comes first while it is shown.
    pLayout->addWidget(m_pFoundNames, 3);
    pLayout->addWidget(m_pFoundDetail);
    pLayout->addWidget(MakeHeading(QStringLiteral("Conflicts"), this));
    pLayout->addWidget(m_pConflicts);
    pLayout->addWidget(MakeHeading(QStringLiteral("Today"), this));
    pLayout->addWidget(m_pOpeningNames);
    pLayout->addWidget(MakeHeading(QStringLiteral("Waiting in the drop folder"), this));
    pLayout->addWidget(m_pWaitingFiles);
    pLayout->addWidget(m_pUpdated);
}

void CConflictsPanel::Show(const CServerStatus& status, const QDateTime& now) {
    ShowConflicts(status, now);
    ShowOpeningNames(status);
    ShowWaitingFiles(status);
    // The panel's size hint follows its tables' at once, not once the event loop got to them.
    for (QAbstractScrollArea* pPart : std::initializer_list<QAbstractScrollArea*>{
             m_pConflicts, m_pOpeningNames, m_pWaitingFiles}) {
        pPart->updateGeometry();
    }
    ShowInLevelColour(*m_pUpdated,
                      status.asUnreadable.empty() ? ELogLevel::Info : ELogLevel::Error);
    m_pUpdated->setText(
        QStringLiteral("Read at %1.").arg(now.toString(QStringLiteral("hh:mm:ss"))) +
        CouldNotRead(status.asUnreadable));
}

void CConflictsPanel::ShowConflicts(const CServerStatus& status, const QDateTime& now) {
    // Surplus rows from the last reading are dropped here; the rows that stay get new items from
    // SetRow.
    m_pConflicts->setRowCount(static_cast<int>(status.aConflict.size()));
    int iRow = 0;
    for (const CConflictStatus& conflict : status.aConflict) {
        // The zero byte keeps name and file apart, so "ab" with "c" and "a" with "bc" get
        // different keys. A conflict met for the first time gets an empty entry. Entries are never
        // removed, so one that drops out of the status and returns keeps its rebuild time.
        CWallSeen& seen = m_mapWallSeen[conflict.sName + '\0' + conflict.sDatabaseFile];
        // A reading without a counter leaves the last known one in place, so the next good reading
        // is still compared with it.
        if (conflict.iWallChangeId) {
            // The first counter read has nothing to compare with and sets no time. With readings
            // 7, 7 and 8, the first two leave "not seen" in the row, and the third sets the time
            // to that of its own reading.
            if (seen.iChangeId && *seen.iChangeId != *conflict.iWallChangeId) {
                seen.rebuilt = now;
            }
            seen.iChangeId = conflict.iWallChangeId;
        }
        const auto& today = conflict.today;
        SetRow(*m_pConflicts, iRow,
               {Text(conflict.sName), Number(conflict.iNames), Number(conflict.iWall),
                Number(conflict.iPoppies),
                today ? QStringLiteral("#%1").arg(today->iStartDisplayIndex)
                      : QStringLiteral("no show today"),
                today ? Text(today->sTimeBegin) + QStringLiteral(" to ") + Text(today->sTimeEnd)
                      : QString(),
                Number(conflict.iWallChangeId), Number(conflict.iScheduleChangeId),
                seen.rebuilt ? seen.rebuilt->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                             : QStringLiteral("not seen")});
        m_pConflicts->item(iRow, 0)->setToolTip(Text(conflict.sDatabaseFile));
        ++iRow;
    }
    // Columns come before rows, because the height of wrapped text depends on the width of its
    // column.
    m_pConflicts->resizeColumnsToContents();
    m_pConflicts->resizeRowsToContents();
}

void CConflictsPanel::ShowOpeningNames(const CServerStatus& status) {
    m_pOpeningNames->clear();
    for (const CConflictStatus& conflict : status.aConflict) {
        // Creating the item with the tree as parent adds it there and gives the tree ownership.
        // Spanning works only on an item already in a tree, so it follows this line.
        auto* pConflict = new QTreeWidgetItem(m_pOpeningNames);
        pConflict->setFirstColumnSpanned(true);
        if (!conflict.today) {
            pConflict->setText(0, Text(conflict.sName) + QStringLiteral(": no show today"));
            continue;
        }
        pConflict->setText(0,
                           Text(conflict.sName) + QStringLiteral(": Today the wall opens at #%1:")
                                                      .arg(conflict.today->iStartDisplayIndex));
        for (const CWallName& name : conflict.aOpeningNames) {
            new QTreeWidgetItem(pConflict,
                                {QStringLiteral("#%1").arg(name.iDisplayIndex), Text(name.sName)});
        }
    }
    // New items start folded, so after each refill the names would be out of sight without this.
    // It comes before the column is sized, so the names count in its width.
    m_pOpeningNames->expandAll();
    m_pOpeningNames->resizeColumnToContents(0);
}

void CConflictsPanel::ShowWaitingFiles(const CServerStatus& status) {
    m_pWaitingFiles->setRowCount(static_cast<int>(status.aWaiting.size()));
    int iRow = 0;
    for (const CWaitingFile& file : status.aWaiting) {
        SetRow(*m_pWaitingFiles, iRow,
               {Text(file.sFile), QString::fromUtf8(StateName(file.eState)), Text(file.sReason)});
        m_pWaitingFiles->item(iRow, 2)->setToolTip(Text(file.sReason));
        if (const QColor colour = StateColour(file.eState); colour.isValid()) {
            m_pWaitingFiles->item(iRow, 1)->setForeground(colour);
        }
        ++iRow;
    }
    // The reason column is left out because it stretches. Row heights come last, as they depend on
    // how the reason wraps.
    m_pWaitingFiles->resizeColumnToContents(0);
    m_pWaitingFiles->resizeColumnToContents(1);
    m_pWaitingFiles->resizeRowsToContents();
}

void CConflictsPanel::FocusFind() {
    m_pFindName->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    m_pFindName->selectAll();
}

void CConflictsPanel::ShowFoundDetail(int iRow) {
    // With no row picked, iRow is -1 and there is no item, so the line is emptied. Otherwise the
    // text is the one ShowFoundNames stored with the row's first cell.
    const QTableWidgetItem* pItem = m_pFoundNames->item(iRow, 0);
    m_pFoundDetail->setText(pItem ? pItem->data(Qt::UserRole).toString() : QString());
}

void CConflictsPanel::RequestFind() {
    const QString sText = m_pFindName->text().trimmed();
    // Blank input asks for nothing and leaves the last result in view.
    if (sText.isEmpty()) {
        return;
    }
    // Set before the signal goes out: a receiver that answers within the emit has its summary
    // shown last, not overwritten by this note.
    m_pFindSummary->setText(QStringLiteral("Looking for \u201C%1\u201D\u2026").arg(sText));
    m_pFindSummary->show();
    emit FindRequested(sText);
}

void CConflictsPanel::ShowFoundNames(const CNameSearch& search) {
    m_pFoundNames->setRowCount(static_cast<int>(search.aFound.size()));
    int iRow = 0;
    for (const CFoundName& found : search.aFound) {
        SetRow(*m_pFoundNames, iRow,
               {Text(found.sConflict), Text(found.sName), Text(ServiceNumberText(found)),
                Text(PlaceText(found)), Text(PoppyText(found)), Text(ShownDaysText(found))});
        QTableWidgetItem& conflict = *m_pFoundNames->item(iRow, 0);
        conflict.setToolTip(Text(found.sConflict + " (" + found.sDatabaseFile + ")"));
        // Keeps the whole sentence with the row, so ShowFoundDetail needs no copy of the search.
        conflict.setData(Qt::UserRole,
                         Text(found.sName + ", " + PlaceText(found) + " on the wall of " +
                              found.sConflict + ": " + ShownDaysText(found)));
        ++iRow;
    }
    // The panel is narrower than the table: a long conflict name gives way (in full in its tool
    // tip), and the line under the table tells the row picked in full.
    m_pFoundNames->resizeColumnsToContents();
    // The limit only narrows. If an average character is 7 pixels wide, it is 84: a column of 150
    // shrinks to 84, and one of 60 stays as it is.
    m_pFoundNames->setColumnWidth(
        0, std::min(m_pFoundNames->columnWidth(0),
                    m_pFoundNames->fontMetrics().averageCharWidth() * kConflictColumnCharacters));
    m_pFoundNames->setCurrentCell(search.aFound.empty() ? -1 : 0, 0);
    // Called directly because setCurrentCell emits nothing when that cell was already current, and
    // the line would then still describe a person from the previous search.
    ShowFoundDetail(m_pFoundNames->currentRow());
    m_pFoundDetail->setVisible(!search.aFound.empty());
    m_pFoundNames->setVisible(!search.aFound.empty());
    ShowInLevelColour(*m_pFindSummary,
                      search.asUnreadable.empty() ? ELogLevel::Info : ELogLevel::Error);
    // Trimming removes the leading space of CouldNotRead when no summary stands before it. If
    // nothing is left at all, the label is hidden.
    m_pFindSummary->setText(
        (Text(SearchSummary(search)) + CouldNotRead(search.asUnreadable)).trimmed());
    m_pFindSummary->setVisible(!m_pFindSummary->text().isEmpty());
}
