/*
 * Builds the main window round the log view and carries traffic both ways between it and the
 * application. Menu picks and the panel's find request go out through m_pCommands, which
 * ForgetCommands may have nulled; log lines, activity and server status come in through the
 * overridden calls and are handed to the view, the status bar or the conflicts panel. Log lines,
 * activity and menu prompts share the status bar's one message, and m_bShowingActivity tells
 * whether an activity may still be cleared from it. The dialogs run modally and give their results
 * back by value.
 */
#include "window/MainFrame.h"

#include "window/AboutDialog.h"
#include "window/AppIcon.h"
#include "window/ChildView.h"
#include "window/ConflictsPanel.h"
#include "window/LevelColours.h"
#include "window/RestoreSnapshotDialog.h"
#include "window/SettingsDialog.h"

#include <QDockWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>

#include <algorithm>

namespace {

// Stands in the pane at the start, after a menu prompt goes away, and when an activity ends with
// no log line after it.
constexpr const char* kIdleMessage = "Ready";
// How wide the log is wanted beside the conflicts panel, in characters.
constexpr int kLogCharacters = 80;

} // namespace

// The view, status bar and progress bar get this window as parent at once; the conflicts panel
// starts without one and gets its owner when CreateMenus, through CreateConflictsDock, puts it in
// the dock.
CMainFrame::CMainFrame(CFrameCommands& commands)
    : m_pCommands(&commands), m_wndView(new CChildView(this)), m_wndStatusBar(new QStatusBar(this)),
      m_progress(new QProgressBar(this)), m_pConflictsPanel(new CConflictsPanel) {
    // Closing deletes the object, so the window must be made with new, and no pointer to it may be
    // used once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("KorvelWallServer"));
    setWindowIcon(AppIcon());
    setCentralWidget(m_wndView);
    setStatusBar(m_wndStatusBar);
    m_wndStatusBar->showMessage(kIdleMessage);
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(m_progress->fontMetrics().averageCharWidth() * 24);
    m_progress->hide();
    m_wndStatusBar->addPermanentWidget(m_progress);
    resize(screen()->availableSize() * 2 / 3);
    // Comes last, since the menu actions connect to the view and the status bar, and the dock
    // takes its first width from the window's size.
    CreateMenus();
}

QDockWidget* CMainFrame::CreateConflictsDock() {
    auto* pDock = new QDockWidget(QStringLiteral("Conflicts"), this);
    m_pConflictsDock = pDock;
    pDock->setObjectName(QStringLiteral("conflictsDock"));
    // Without the floatable feature the panel can be closed or moved to another edge, but not torn
    // off as a window of its own.
    pDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    pDock->setWidget(m_pConflictsPanel);
    addDockWidget(Qt::RightDockWidgetArea, pDock);
    // A first share of two fifths, 600 in a window 1500 wide, until the first server status lets
    // FitToTheConflictsPanel measure the real need.
    resizeDocks({pDock}, {width() * 2 / 5}, Qt::Horizontal);
    QAction* pToggle = pDock->toggleViewAction();
    pToggle->setStatusTip(QStringLiteral("Show or hide the conflicts panel"));
    pToggle->setToolTip(QStringLiteral("Toggle Conflicts"));
    connect(m_pConflictsPanel, &CConflictsPanel::FindRequested, this, [this](const QString& sText) {
        // Tested when the signal comes, not when it is connected, as ForgetCommands may run in
        // between.
        if (m_pCommands) {
            m_pCommands->OnFindName(sText.toStdString());
        }
    });
    return pDock;
}

// The application is told while the child widgets still exist, since the base class deletes them
// after this body. After ForgetCommands there is nobody to tell.
CMainFrame::~CMainFrame() {
    if (m_pCommands) {
        m_pCommands->OnMainFrameDestroyed(*this);
    }
}

void CMainFrame::ForgetCommands() {
    m_pCommands = nullptr;
}

// Taking a pointer to a member function lets the menu lambdas share one null test; after
// ForgetCommands such a menu pick does nothing.
void CMainFrame::Ask(void (CFrameCommands::*pCommand)()) {
    if (m_pCommands) {
        (m_pCommands->*pCommand)();
    }
}

void CMainFrame::CreateMenus() {
    QMenu* pFileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    connect(AddCommand(*pFileMenu, QStringLiteral("&Settings"),
                       QStringLiteral("Edit the settings for the application")),
            &QAction::triggered, this, [this] { Ask(&CFrameCommands::OnSettings); });
    connect(AddCommand(*pFileMenu, QStringLiteral("&Restore a snapshot..."),
                       QStringLiteral("Put a roll database back as it was before an import\n"
                                      "Restore a snapshot")),
            &QAction::triggered, this, [this] { Ask(&CFrameCommands::OnRestoreSnapshot); });
    connect(AddCommand(*pFileMenu, QStringLiteral("E&xit"),
                       QStringLiteral("Quit the application; prompts to save documents\nExit")),
            &QAction::triggered, this, &CMainFrame::close);

    QMenu* pEditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* pCopy =
        AddCommand(*pEditMenu, QStringLiteral("&Copy"),
                   QStringLiteral("Copy the selection and put it on the Clipboard\nCopy"));
    pCopy->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    connect(pCopy, &QAction::triggered, m_wndView, &CChildView::Copy);
    // Made before the Find action and the View menu, which both use the dock.
    QDockWidget* pConflictsDock = CreateConflictsDock();
    QAction* pFind = AddCommand(
        *pEditMenu, QStringLiteral("&Find a name"),
        QStringLiteral("Find a name on the walls and the next days it is shown\nFind a name"));
    pFind->setShortcut(QKeySequence::Find);
    // The order counts: the dock may be closed, so it is shown first, then raised above docks it
    // is tabbed with, and only then can its field take the focus.
    connect(pFind, &QAction::triggered, this, [this, pConflictsDock] {
        pConflictsDock->show();
        pConflictsDock->raise();
        m_pConflictsPanel->FocusFind();
    });

    QMenu* pActionMenu = menuBar()->addMenu(QStringLiteral("&Action"));
    connect(AddCommand(*pActionMenu, QStringLiteral("Clear Log"),
                       QStringLiteral("Clear the log buffer")),
            &QAction::triggered, this, [this] { Ask(&CFrameCommands::OnClearLog); });
    pActionMenu->addSeparator();
    connect(AddCommand(*pActionMenu, QStringLiteral("Test Message"),
                       QStringLiteral("debug, to be removed")),
            &QAction::triggered, this, [this] { Ask(&CFrameCommands::OnTestMessage); });

    QMenu* pViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* pStatusBar =
        AddCommand(*pViewMenu, QStringLiteral("&Status Bar"),
                   QStringLiteral("Show or hide the status bar\nToggle Status Bar"));
    pStatusBar->setCheckable(true);
    // Checked before toggled is connected, so the start state does not reach setVisible.
    pStatusBar->setChecked(true);
    connect(pStatusBar, &QAction::toggled, m_wndStatusBar, &QStatusBar::setVisible);
    // The dock's own action keeps its tick right also when the user closes the panel by its title
    // bar.
    pViewMenu->addAction(pConflictsDock->toggleViewAction());

    QMenu* pHelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(AddCommand(*pHelpMenu, QStringLiteral("&About KorvelWallServer..."),
                       QStringLiteral("Display program information, version number and "
                                      "copyright\nAbout")),
            &QAction::triggered, this, [this] { Ask(&CFrameCommands::OnAppAbout); });
}

QAction* CMainFrame::AddCommand(QMenu& menu, const QString& sText, const QString& sPrompt) {
    auto* pAction = new QAction(sText, this);
    const qsizetype iBreak = sPrompt.indexOf(QLatin1Char('\n'));
    // For "Clear the log buffer" there is no break, iBreak is -1, and left(-1) gives the whole
    // string; for "...Clipboard\nCopy" the status tip ends before the break and the tool tip is
    // "Copy".
    pAction->setStatusTip(sPrompt.left(iBreak));
    if (iBreak >= 0) {
        pAction->setToolTip(sPrompt.mid(iBreak + 1));
    }
    menu.addAction(pAction);
    return pAction;
}

bool CMainFrame::event(QEvent* pEvent) {
    if (pEvent->type() == QEvent::StatusTip) {
        // A menu prompt is no log line.
        ShowInLevelColour(*m_wndStatusBar, ELogLevel::Info);
        // When a menu prompt goes away the pane shows the idle text again, not nothing.
        if (static_cast<QStatusTipEvent*>(pEvent)->tip().isEmpty()) {
            // Passed on, an empty tip would clear the pane, so the event ends here; a prompt with
            // text goes on to QMainWindow, which shows it.
            m_wndStatusBar->showMessage(kIdleMessage);
            return true;
        }
    }
    return QMainWindow::event(pEvent);
}

void CMainFrame::SetStatusMessage(const std::string& sMessage, ELogLevel eLevel) {
    // Text set here counts as a log line until ShowActivity says otherwise after its own call.
    m_bShowingActivity = false;
    ShowInLevelColour(*m_wndStatusBar, eLevel);
    m_wndStatusBar->showMessage(QString::fromStdString(sMessage));
    // Long work that logs its progress holds the event loop, so the pane is painted at once, but
    // not more often than the eye can follow: a burst of lines must not cost a paint each.
    if (!m_statusPainted.isValid() || m_statusPainted.elapsed() >= kStatusPaintIntervalMs) {
        // With a gap of 50 ms, lines at 0, 20, 45 and 60 ms are painted at once at 0 and 60; the
        // text of the others is set all the same and waits for an ordinary paint.
        m_wndStatusBar->repaint();
        m_statusPainted.start();
    }
}

void CMainFrame::AddLogMessage(const std::string& sMessage, ELogLevel eLevel) {
    m_wndView->AddLogMessage(sMessage, eLevel);
}

void CMainFrame::ShowActivity(const std::string& sActivity, std::optional<int> iPercent) {
    if (!sActivity.empty()) {
        SetStatusMessage(sActivity, ELogLevel::Info);
        // Set after SetStatusMessage, which clears it; the other way round the end of the work
        // would leave its text standing.
        m_bShowingActivity = true;
    } else if (m_bShowingActivity) {
        // The work is over, however it ended; a line logged since stays.
        SetStatusMessage(kIdleMessage, ELogLevel::Info);
    }
    // The bar goes by the percentage alone: without one it is hidden, even while an activity's
    // text is shown.
    m_progress->setVisible(iPercent.has_value());
    if (iPercent) {
        m_progress->setValue(*iPercent);
    }
}

void CMainFrame::ClearLog() {
    m_wndView->ClearLog();
}

void CMainFrame::ShowServerStatus(const CServerStatus& status) {
    // The panel is filled before it is measured, so that its size hint counts the first status's
    // content.
    m_pConflictsPanel->Show(status);
    if (!m_bFittedToThePanel) {
        m_bFittedToThePanel = true;
        FitToTheConflictsPanel();
    }
}

// The dock's size is the panel's hint plus what the dock adds round it: a hint of 500 x 400, a
// dock of 420 x 300 and a panel of 410 x 270 give 510 x 430.
void CMainFrame::FitToTheConflictsPanel() {
    // The panel as it wants to be, in the dock's frame and title as they are.
    const QSize dock =
        m_pConflictsPanel->sizeHint() + m_pConflictsDock->size() - m_pConflictsPanel->size();
    // A maximized or full-screen window keeps its size; only the split between log and panel
    // changes then.
    if (!isMaximized() && !isFullScreen()) {
        const QSize frame = frameGeometry().size() - size();
        const QRect available = screen()->availableGeometry();
        // The log beside the panel, the menus above them and the status bar below.
        const QSize wanted(
            m_wndView->fontMetrics().averageCharWidth() * kLogCharacters +
                style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) + dock.width(),
            menuBar()->sizeHint().height() + dock.height() + m_wndStatusBar->sizeHint().height());
        // Grows to what is wanted but does not shrink for it: 1000 x 700 with 1200 x 600 wanted
        // becomes 1200 x 700. The screen's limit comes last and wins, less the frame, which size()
        // leaves out.
        const QSize fitted = size().expandedTo(wanted).boundedTo(available.size() - frame);
        // Where the window would reach past the screen's edge, it moves back onto it.
        QRect placed(frameGeometry().topLeft(), fitted + frame);
        // Moves left only: with the screen's right edge at 1919, a window ending at 2100 shifts by
        // 181, and one ending at 1500 stays.
        placed.moveRight(std::min(placed.right(), available.right()));
        placed.moveBottom(std::min(placed.bottom(), available.bottom()));
        resize(fitted);
        // Unlike resize(), move() counts the frame, hence the corner of the framed rectangle here
        // and the bare size above.
        move(placed.topLeft());
    }
    // Done after the window has its new size, since the dock's width is taken out of the window's.
    resizeDocks({m_pConflictsDock}, {dock.width()}, Qt::Horizontal);
}

void CMainFrame::ShowFoundNames(const CNameSearch& search) {
    m_pConflictsPanel->ShowFoundNames(search);
}

void CMainFrame::ShowAboutDialog() {
    CAboutDialog aboutDlg(this);
    aboutDlg.exec();
}

// Blocks until the dialog closes. Cancel gives nothing, OK the edited paths; saving them is left
// to the caller.
std::optional<CSettingsPaths> CMainFrame::EditSettings(const CSettingsPaths& paths) {
    // Asked by the application, which is there while it asks.
    CSettingsDialog settingsDialog(paths, this, m_pCommands->SettingsLocation());
    if (settingsDialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return settingsDialog.Paths();
}

std::optional<CSnapshotChoice>
CMainFrame::ChooseSnapshot(const std::vector<CConflictSnapshots>& aConflict) {
    CRestoreSnapshotDialog restoreDialog(aConflict, this);
    if (restoreDialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return restoreDialog.Choice();
}

// Both texts go into one arg() call, so a "%2" within the file name is not taken for a
// placeholder.
void CMainFrame::ShowSettingsSaveFailure(const std::string& sFile, const std::string& sReason) {
    QMessageBox::warning(this, QStringLiteral("Settings"),
                         QStringLiteral("The settings could not be saved to %1: %2")
                             .arg(QString::fromStdString(sFile), QString::fromStdString(sReason)));
}

void CMainFrame::ShowStartFailure(const std::string& sMessage) {
    // A window that does nothing would only stand in the way of the message.
    hide();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("KorvelWallServer"),
                    QString::fromStdString(sMessage), QMessageBox::Ok);
    // The box has no parent to take an icon from, as the window is hidden.
    box.setWindowIcon(AppIcon());
    box.exec();
}
