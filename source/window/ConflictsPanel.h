#pragma once

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct CNameSearch;
struct CServerStatus;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;

// What the conflicts hold and show today, and the files waiting in the drop folder, as --status
// reads them: a table with a row per conflict, under it the names each wall opens with today,
// then the waiting files with their state. Above them a field to find a name in, as --find does,
// with the people found. The widgets belong to the panel through the widget tree; it only shows
// what it is given, on the window's thread, and asks for a search through FindRequested.
//
// The server stores no time of an import. The panel shows instead when it saw a conflict's wall
// counter rise: the wall is rebuilt after every pass that imported into its database.
class CConflictsPanel : public QWidget {
    Q_OBJECT

public:
    explicit CConflictsPanel(QWidget* pParent = nullptr);

    // Replaces what the panel shows; now is the time it was read.
    void Show(const CServerStatus& status, const QDateTime& now = QDateTime::currentDateTime());

    // Puts the keyboard into the field to find a name in, its text selected.
    void FocusFind();
    // Shows the people a search found, or that it found nobody.
    void ShowFoundNames(const CNameSearch& search);

signals:
    // The text to look for, once Return is pressed in the field.
    void FindRequested(const QString& sText);

private:
    void RequestFind();
    // The row of the names found in full under the table.
    void ShowFoundDetail(int iRow);
    void ShowConflicts(const CServerStatus& status, const QDateTime& now);
    void ShowOpeningNames(const CServerStatus& status);
    void ShowWaitingFiles(const CServerStatus& status);

    // What the panel saw of a conflict's wall counter.
    struct CWallSeen {
        std::optional<std::int64_t> iChangeId;
        std::optional<QDateTime> rebuilt; // when it saw the counter rise
    };

    QLineEdit* m_pFindName;
    QTableWidget* m_pFoundNames;
    QLabel* m_pFindSummary;
    QLabel* m_pFoundDetail; // the row picked among the names found, in full
    QTableWidget* m_pConflicts;
    QTreeWidget* m_pOpeningNames;
    QTableWidget* m_pWaitingFiles;
    QLabel* m_pUpdated;
    // By conflict name and database.
    std::map<std::string, CWallSeen> m_mapWallSeen;
};
