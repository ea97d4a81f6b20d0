#pragma once

#include "TerminationSignals.h"

#include <boost/noncopyable.hpp>

#include <QTimer>

#include <functional>
#include <memory>

class CAppFrame;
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

    CKorvelWallServerApplication();
    ~CKorvelWallServerApplication();

    static CKorvelWallServerApplication* Instance();

    // Null before the window exists, after it is gone and from the start of teardown on.
    CAppFrame* MainFrame() const { return m_pMainFrame; }

    // Start-up: the window (when a factory is given; none runs headless), "Application started",
    // the settings store and the components. False when the factory gave no window.
    bool InitInstance(const FrameFactory& createFrame = {});

    // The event loop with the idle pass, until the window closes or SIGTERM or SIGINT arrives.
    int Run();

    // (Re)creates the components from the settings file, releasing the old ones first.
    void CreateComponents();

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

private:
    bool IsPollAllowed() const;

    std::shared_ptr<CSettings> m_pSettings;
    CAppFrame* m_pMainFrame = nullptr;
    QTimer m_idleTimer;
    // Caught from construction on, so a signal during start-up still ends in the normal teardown.
    const CTerminationSignals m_terminationSignals;
};
