#pragma once

#include "window/AppFrame.h"
#include "window/FrameCommands.h"

#include <QElapsedTimer>
#include <QMainWindow>

class CChildView;
class CConflictsPanel;
class QDockWidget;
class QMenu;
class QProgressBar;
class QStatusBar;

// The server's one window: the menus, the log view and a status bar whose message pane shows the
// last log line. Closing it deletes it (the application's link to it is cleared on the way) and
// ends the event loop. The view, the status bar and the actions belong to the widget tree.
class CMainFrame : public QMainWindow, public CAppFrame {
    Q_OBJECT

public:
    explicit CMainFrame(CFrameCommands& commands);
    ~CMainFrame() override;

    void SetStatusMessage(const std::string& sMessage, ELogLevel eLevel) override;
    void AddLogMessage(const std::string& sMessage, ELogLevel eLevel) override;
    void ClearLog() override;
    // The activity in the status pane, with a progress bar while its share done is known.
    void ShowActivity(const std::string& sActivity, std::optional<int> iPercent) override;
    void ShowServerStatus(const CServerStatus& status) override;
    void ShowFoundNames(const CNameSearch& search) override;
    void ShowAboutDialog() override;
    std::optional<CSettingsPaths> EditSettings(const CSettingsPaths& paths) override;
    std::optional<CSnapshotChoice>
    ChooseSnapshot(const std::vector<CConflictSnapshots>& aConflict) override;
    void ShowSettingsSaveFailure(const std::string& sFile, const std::string& sReason) override;
    void ShowStartFailure(const std::string& sMessage) override;
    void ForgetCommands() override;

protected:
    bool event(QEvent* pEvent) override;

private:
    void CreateMenus();
    // The conflicts panel in a dock beside the log; the View menu shows and hides it.
    QDockWidget* CreateConflictsDock();
    // Gives the conflicts panel the width its tables need, and the window the size that shows the
    // panel and the log beside it, as far as the screen allows. Once, with the first status: the
    // user's own sizes stand after that.
    void FitToTheConflictsPanel();
    // A menu item; the prompt's part before "\n" is its status tip, the part after its tool tip.
    QAction* AddCommand(QMenu& menu, const QString& sText, const QString& sPrompt);

    // Runs a command of the application that made the window, while it is there.
    void Ask(void (CFrameCommands::*pCommand)());

    // Null once the application that made the window has gone.
    CFrameCommands* m_pCommands;
    static constexpr qint64 kStatusPaintIntervalMs = 50;

    CChildView* m_wndView;
    QStatusBar* m_wndStatusBar;
    QProgressBar* m_progress;
    CConflictsPanel* m_pConflictsPanel;
    QDockWidget* m_pConflictsDock = nullptr;
    bool m_bFittedToThePanel = false;
    // Set while the status pane shows the intake's activity rather than a log line.
    bool m_bShowingActivity = false;
    QElapsedTimer m_statusPainted;
};
