/*
 * Ties the life of the components to the Qt event loop. InitInstance makes the window, the
 * settings and the components; Run then starts a timer whose pass, OnIdle, applies a pending
 * reload, polls the drop folder and starts the timer again. A signal either quits the loop or sets
 * m_bReloadPending, so a reload runs in the same place as the poll. The Settings dialog and a
 * reload both end in ApplySettings, which rebuilds the components only when the wanted paths
 * differ from m_pathsInUse.
 */
#include "KorvelWallServerApplication.h"

#include "AppFrame.h"
#include "CsvLoader.h"
#include "Database.h"
#include "LogMessage.h"
#include "ScheduleMaker.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cassert>
#include <utility>

namespace {

CKorvelWallServerApplication* g_pApplication = nullptr;

constexpr const char* kTestMessage =
    "This is a test of the message log wisth a long message. much longger. really long. much "
    "longger. really long. much longger. really long. much longger. really long. much longger. "
    "really long.";

} // namespace

CKorvelWallServerApplication::CKorvelWallServerApplication(CSettingsLocation settingsLocation)
    : m_settingsLocation(std::move(settingsLocation)) {
    assert(g_pApplication == nullptr);
    g_pApplication = this;
    // Single shot, so OnIdle has to start it again: the pause counts from the end of a pass, and a
    // pass of 300 ms is still followed by 100 ms of waiting.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdlePauseMilliseconds);
    QObject::connect(&m_idleTimer, &QTimer::timeout, [this] { OnIdle(); });
}

CKorvelWallServerApplication::~CKorvelWallServerApplication() {
    NotifyServiceManager("STOPPING=1");
    WriteDebugOutput("Application shutdown");
    m_pMainFrame = nullptr;
    // The loader and the maker were given the database, so they go before it. g_pApplication is
    // cleared last, so Instance() still answers while the components are destroyed.
    m_pScheduleMaker.reset();
    m_pCsvLoader.reset();
    m_pDatabase.reset();
    m_pSettings.reset();
    g_pApplication = nullptr;
}

CKorvelWallServerApplication* CKorvelWallServerApplication::Instance() {
    return g_pApplication;
}

bool CKorvelWallServerApplication::InitInstance(const FrameFactory& createFrame) {
    // The window comes before the first log line, so that start-up lines can be shown in it. When
    // the factory gives null, the settings and components stay unmade.
    if (createFrame) {
        m_pMainFrame = createFrame(*this);
        if (m_pMainFrame == nullptr) {
            return false;
        }
    }
    LogMessage("Application started");
    m_pSettings = std::make_shared<CSettings>(m_settingsLocation.FileName());
    CreateComponents();
    // The components did the first intake pass and all schedules as they were made.
    NotifyServiceManager("READY=1");
    return true;
}

int CKorvelWallServerApplication::Run() {
    // The notifier acts only once exec() runs, where quit() has a loop to end; a quit() before
    // exec() would do nothing.
    QSocketNotifier signalNotifier(m_signals.ReadFd(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [this] {
        const CPendingSignals pending = m_signals.Drain();
        if (pending.bTerminate) {
            QCoreApplication::quit();
        }
        // Applied where the poll runs, never inside a dialog's or a menu's loop.
        m_bReloadPending = m_bReloadPending || pending.bReload;
    });
    m_idleTimer.start();
    const int iResult = QCoreApplication::exec();
    m_idleTimer.stop();
    return iResult;
}

void CKorvelWallServerApplication::CreateComponents() {
    // The old components are released before the new ones are made.
    m_pScheduleMaker.reset();
    m_pCsvLoader.reset();
    m_pDatabase.reset();
    const std::string sPathDatabase = m_pSettings->GetPathDatabase();
    const std::string sPathSqliteCmd = m_pSettings->GetPathSqliteCmd();
    m_pDatabase = std::make_shared<CDatabase>(m_settingsLocation.Resolve(sPathSqliteCmd),
                                              m_settingsLocation.Resolve(sPathDatabase));
    const std::string sPathCsvDropFolder = m_pSettings->GetPathCsvDropFolder();
    m_pCsvLoader =
        std::make_shared<CCsvLoader>(m_settingsLocation.Resolve(sPathCsvDropFolder), m_pDatabase);
    // Kept as the settings give them, not resolved, because ApplySettings compares them with paths
    // in that same form.
    m_pathsInUse = {sPathDatabase, sPathCsvDropFolder, sPathSqliteCmd};
    m_pScheduleMaker = std::make_shared<CScheduleMaker>(m_pDatabase, kScheduleDays);
}

bool CKorvelWallServerApplication::IsPollAllowed() const {
    // A nested event loop belongs to a dialog or a menu; the poll waits for the main loop.
    const bool bInNestedLoop = QThread::currentThread()->loopLevel() > 1;
    // Run's own loop is level 1 and a dialog's exec() inside it is level 2. The window can refuse
    // the poll at level 1 too.
    return !bInNestedLoop && !(m_pMainFrame && m_pMainFrame->IsUserInteractionOpen());
}

// The writes come first because CreateComponents reads the paths back from m_pSettings. The two
// comparisons are independent: if the file was edited by hand and the dialog is then accepted
// unchanged, before equals after and nothing is written, yet after differs from m_pathsInUse and
// the components are rebuilt.
void CKorvelWallServerApplication::ApplySettings(const CSettingsPaths& before,
                                                 const CSettingsPaths& after) {
    if (after.sPathDatabase != before.sPathDatabase) {
        m_pSettings->SetPathDatabase(after.sPathDatabase);
    }
    if (after.sPathCsvDropFolder != before.sPathCsvDropFolder) {
        m_pSettings->SetPathCsvDropFolder(after.sPathCsvDropFolder);
    }
    if (after.sPathSqliteCmd != before.sPathSqliteCmd) {
        m_pSettings->SetPathSqliteCmd(after.sPathSqliteCmd);
    }
    if (after != m_pathsInUse) {
        CreateComponents();
    }
}

CSettingsPaths CKorvelWallServerApplication::ReadSettingsPaths() const {
    return {m_pSettings->GetPathDatabase(), m_pSettings->GetPathCsvDropFolder(),
            m_pSettings->GetPathSqliteCmd()};
}

void CKorvelWallServerApplication::ReloadSettings() {
    // The file is already as wanted: nothing is written, only the components follow it.
    const CSettingsPaths inFile = ReadSettingsPaths();
    ApplySettings(inFile, inFile);
    LogMessage("Settings reloaded from " + m_settingsLocation.FullFileName());
}

void CKorvelWallServerApplication::NotifyServiceManager(const std::string& sState) const {
    // An error_code tests true when it holds an error. The failure is logged and goes no further,
    // so start-up and shutdown carry on.
    if (const std::error_code error = m_serviceNotifier.Notify(sState)) {
        LogMessage("Could not tell the service manager " + sState + ": " + error.message());
    }
}

void CKorvelWallServerApplication::OnIdle() {
    // The order of the tests matters: the flag is cleared only when the reload can run now, so a
    // request made while a dialog is open waits for a later pass. Several requests before that
    // pass make one reload.
    if (IsPollAllowed() && m_pSettings && std::exchange(m_bReloadPending, false)) {
        ReloadSettings();
    }
    // A CScheduleMaker does its work in its constructor, so making a new one is what computes the
    // schedules again.
    if (IsPollAllowed() && m_pCsvLoader && m_pCsvLoader->PollDropFolder()) {
        // The new maker is complete before it replaces the old one.
        m_pScheduleMaker = std::make_shared<CScheduleMaker>(m_pDatabase, kScheduleDays);
    }
    m_idleTimer.start();
}

// m_pMainFrame does not own the window; without this call it would point to a destroyed one and
// still pass the null tests of the menu commands.
void CKorvelWallServerApplication::OnMainFrameDestroyed() {
    m_pMainFrame = nullptr;
}

void CKorvelWallServerApplication::OnClearLog() {
    if (m_pMainFrame) {
        m_pMainFrame->ClearLog();
    }
}

void CKorvelWallServerApplication::OnTestMessage() {
    LogMessage(kTestMessage);
}

void CKorvelWallServerApplication::OnAppAbout() {
    if (m_pMainFrame) {
        m_pMainFrame->ShowAboutDialog();
    }
}

void CKorvelWallServerApplication::OnSettings() {
    if (!m_pMainFrame || !m_pSettings) {
        return;
    }
    // Read before the dialog opens, so that ApplySettings writes only the paths the user changed.
    // An empty result from EditSettings changes nothing.
    const CSettingsPaths current = ReadSettingsPaths();
    if (const auto edited = m_pMainFrame->EditSettings(current)) {
        ApplySettings(current, *edited);
    }
}
