#pragma once

#include "ServerSignals.h"
#include "ServiceNotifier.h"
#include "SettingsLocation.h"
#include "SettingsPaths.h"

#include <boost/noncopyable.hpp>

#include <QTimer>

#include <functional>
#include <memory>

class CAppFrame;
class CCsvLoader;
class CDatabase;
class CScheduleMaker;
class CSettings;

// The server's spine: starts the program, owns the working components, drives the drop-folder
// poll from the event loop and tears everything down in order. Exactly one exists, created after
// the Qt application object and destroyed before it; the message log reaches it through
// Instance().
class CKorvelWallServerApplication : boost::noncopyable {
public:
    // Builds the main window and returns it, or null when it could not be made.
    using FrameFactory = std::function<CAppFrame*(CKorvelWallServerApplication&)>;

    static constexpr const char* kSettingsFileName = ".//korvelwallserversetup.ini";
    static constexpr int kScheduleDays = 366;
    static constexpr int kIdlePauseMilliseconds = 100;

    explicit CKorvelWallServerApplication(
        CSettingsLocation settingsLocation =
            CSettingsLocation::InWorkingDirectory(kSettingsFileName));
    ~CKorvelWallServerApplication();

    static CKorvelWallServerApplication* Instance();

    // Null before the window exists, after it is gone and from the start of teardown on.
    CAppFrame* MainFrame() const { return m_pMainFrame; }

    // Start-up: the window (when a factory is given; none runs headless), "Application started",
    // the settings store and the components; then tells a service manager that the server is
    // ready. False when the factory gave no window.
    bool InitInstance(const FrameFactory& createFrame = {});

    // The event loop with the idle pass, until the window closes or SIGTERM or SIGINT arrives.
    // SIGHUP reads the settings file again at the next idle pass.
    int Run();

    // (Re)creates the components from the settings file, releasing the old ones first.
    void CreateComponents();

    // A change of the settings, from the Settings dialog or from SIGHUP: writes each path that
    // differs between before and after, and rebuilds the components when a path of after differs
    // from the ones they were built with.
    void ApplySettings(const CSettingsPaths& before, const CSettingsPaths& after);

    // One idle pass: polls the drop folder unless a modal dialog or a menu is open.
    void OnIdle();

    // Called by the main window as it is destroyed.
    void OnMainFrameDestroyed();

    // Menu commands.
    void OnClearLog();
    void OnTestMessage();
    void OnAppAbout();
    void OnSettings();

    const std::shared_ptr<CSettings>& Settings() const { return m_pSettings; }
    const std::shared_ptr<CDatabase>& Database() const { return m_pDatabase; }
    const std::shared_ptr<CCsvLoader>& CsvLoader() const { return m_pCsvLoader; }
    const std::shared_ptr<CScheduleMaker>& ScheduleMaker() const { return m_pScheduleMaker; }

private:
    bool IsPollAllowed() const;
    CSettingsPaths ReadSettingsPaths() const;
    void ReloadSettings();
    void NotifyServiceManager(const std::string& sState) const;

    const CSettingsLocation m_settingsLocation;
    CSettingsPaths m_pathsInUse;
    bool m_bReloadPending = false; // SIGHUP came; the next idle pass reloads
    const CServiceNotifier m_serviceNotifier;
    std::shared_ptr<CSettings> m_pSettings;
    std::shared_ptr<CDatabase> m_pDatabase;
    std::shared_ptr<CCsvLoader> m_pCsvLoader;
    std::shared_ptr<CScheduleMaker> m_pScheduleMaker;
    CAppFrame* m_pMainFrame = nullptr;
    QTimer m_idleTimer;
    // Caught from construction on, so that a signal during start-up still ends in the normal
    // teardown once the event loop runs.
    const CServerSignals m_signals;
};
