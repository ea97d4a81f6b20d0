#include "KorvelWallServerApplication.h"

#include "AppFrame.h"
#include "LogMessage.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cassert>

namespace {

CKorvelWallServerApplication* g_pApplication = nullptr;

constexpr const char* kTestMessage =
    "This is a test of the message log wisth a long message. much longger. really long. much "
    "longger. really long. much longger. really long. much longger. really long. much longger. "
    "really long.";

} // namespace

CKorvelWallServerApplication::CKorvelWallServerApplication() {
    assert(g_pApplication == nullptr);
    g_pApplication = this;
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdlePauseMilliseconds);
    QObject::connect(&m_idleTimer, &QTimer::timeout, [this] { OnIdle(); });
}

CKorvelWallServerApplication::~CKorvelWallServerApplication() {
    WriteDebugOutput("Application shutdown");
    m_pMainFrame = nullptr;
    m_pSettings.reset();
    g_pApplication = nullptr;
}

CKorvelWallServerApplication* CKorvelWallServerApplication::Instance() {
    return g_pApplication;
}

bool CKorvelWallServerApplication::InitInstance(const FrameFactory& createFrame) {
    if (createFrame) {
        m_pMainFrame = createFrame(*this);
        if (m_pMainFrame == nullptr) {
            return false;
        }
    }
    LogMessage("Application started");
    m_pSettings = std::make_shared<CSettings>(kSettingsFileName);
    CreateComponents();
    return true;
}

int CKorvelWallServerApplication::Run() {
    QSocketNotifier signalNotifier(m_terminationSignals.ReadFd(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [this] {
        m_terminationSignals.Drain();
        QCoreApplication::quit();
    });
    m_idleTimer.start();
    const int iResult = QCoreApplication::exec();
    m_idleTimer.stop();
    return iResult;
}

void CKorvelWallServerApplication::CreateComponents() {
    // Components are added here as they are built.
}

bool CKorvelWallServerApplication::IsPollAllowed() const {
    // A nested event loop belongs to a dialog or a menu; the poll waits for the main loop.
    const bool bInNestedLoop = QThread::currentThread()->loopLevel() > 1;
    return !bInNestedLoop && !(m_pMainFrame && m_pMainFrame->IsUserInteractionOpen());
}

void CKorvelWallServerApplication::OnIdle() {
    if (IsPollAllowed()) {
        // The drop-folder poll is added here with the loader.
    }
    m_idleTimer.start();
}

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
    const CSettingsPaths current{m_pSettings->GetPathDatabase(),
                                 m_pSettings->GetPathCsvDropFolder(),
                                 m_pSettings->GetPathSqliteCmd()};
    const auto edited = m_pMainFrame->EditSettings(current);
    if (!edited) {
        return;
    }
    bool bChanged = false;
    if (edited->sPathDatabase != current.sPathDatabase) {
        m_pSettings->SetPathDatabase(edited->sPathDatabase);
        bChanged = true;
    }
    if (edited->sPathCsvDropFolder != current.sPathCsvDropFolder) {
        m_pSettings->SetPathCsvDropFolder(edited->sPathCsvDropFolder);
        bChanged = true;
    }
    if (edited->sPathSqliteCmd != current.sPathSqliteCmd) {
        m_pSettings->SetPathSqliteCmd(edited->sPathSqliteCmd);
        bChanged = true;
    }
    if (bChanged) {
        CreateComponents();
    }
}
