#pragma once

#include "app/IntakeThread.h"
#include "app/SignalWatch.h"
#include "database/Database.h"
#include "operators/HealthState.h"
#include "operators/ServerStatus.h"
#include "platform/ServiceNotifier.h"
#include "settings/ServerPaths.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsPaths.h"
#include "snapshots/SnapshotList.h"
#include "window/FrameCommands.h"

#include <boost/noncopyable.hpp>

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class CAppFrame;
class CCsvLoader;
class CFolderLock;
class CFrameLogSink;
class CFrameStatusFeed;
class CScheduleMaker;
class CSettings;
class CSnapshots;

// The server's spine: starts the program, owns the working components, drives the intake and tears
// everything down in order. Exactly one exists, created after the Qt application object and
// destroyed before it.
//
// While the event loop runs, the components belong to the intake thread, which polls the drop
// folder and runs every command that rebuilds them; the window's thread only shows lines. Before
// and after that (start-up, teardown, --once, tests) the calling thread uses them.
class CKorvelWallServerApplication : public CFrameCommands, boost::noncopyable {
public:
    // Builds the main window and returns it, or null when it could not be made.
    using FrameFactory = std::function<CAppFrame*(CKorvelWallServerApplication&)>;
    using Clock = std::chrono::system_clock;
    using ClockFunction = std::function<Clock::time_point()>;

    static constexpr const char* kSettingsFileName = ".//korvelwallserversetup.ini";
    static constexpr int kScheduleDays = 366;
    static constexpr std::chrono::milliseconds kLongestIdleWait{1000};
    // How often the window's status of the conflicts and the drop folder is read when no pass
    // changed anything: often enough to show a file that waits.
    static constexpr std::chrono::seconds kStatusInterval{5};

    // The settings file and what its relative paths start from; the clock tells the intake the
    // time of each look; the busy time-out is how long every database access waits for another
    // program's lock.
    explicit CKorvelWallServerApplication(
        CSettingsLocation settingsLocation =
            CSettingsLocation::InWorkingDirectory(kSettingsFileName),
        ClockFunction clock = &Clock::now,
        int iBusyTimeoutMilliseconds = CDatabase::kBusyTimeoutMilliseconds);
    ~CKorvelWallServerApplication();

    // Null before the window exists, after it is gone and from the start of teardown on.
    CAppFrame* MainFrame() const { return m_pMainFrame; }

    // Start-up: the window (when a factory is given; none runs headless), "Application started",
    // the warning when one is given, the settings store and the components; then tells a service
    // manager that the server is ready. False when the factory gave no window or another server
    // holds the database folder.
    bool InitInstance(const FrameFactory& createFrame = {},
                      const std::optional<std::string>& sStartWarning = std::nullopt);

    // The event loop, with the intake on its own thread, until the window closes or SIGTERM or
    // SIGINT arrives. The pass in progress then ends at its next step, and a shell still reading a
    // file is ended at once. SIGHUP reads the settings file again and applies it after the pass in
    // progress.
    int Run();

    // The intake thread: Run starts and stops it; a test may too.
    void StartIntake();
    void StopIntake();

    // (Re)creates the components from the settings file, releasing the old ones first. False,
    // with nothing created, when another server holds the database folder.
    bool CreateComponents();

    // Rebuilds the components when the settings file holds other settings than they were built
    // with, as after the Settings dialog's OK or SIGHUP. Settings whose database folder cannot be
    // served are not applied while the one in use can be: false then, with an error logged. A
    // missing drop folder is applied with a warning.
    bool ApplySettingsFile();

    // One pass of the intake: polls the drop folder and recomputes the schedules after a poll
    // that processed a mapped file, or once a schedule or expiry put off (a busy database, a
    // failed write) is due: after 2 s, then less often as it keeps failing, at most once a minute.
    // Says how long the intake may wait before the next pass: until the drop folder changes or the
    // next thing due, but not past kLongestIdleWait, so that a changed mapping is seen soon.
    CIdleWait OnIdle();

    // Lets go of the window when it is the application's own.
    void OnMainFrameDestroyed(const CAppFrame& frame) override;

    // Menu commands.
    void OnClearLog() override;
    void OnTestMessage() override;
    void OnAppAbout() override;
    void OnSettings() override;
    // Lists the snapshots of every conflict between two passes, lets the window pick one and
    // restores it between two passes, then recomputes the schedules.
    void OnRestoreSnapshot() override;
    // Looks between two passes, where the components live, and shows what it found in the window.
    void OnFindName(const std::string& sText) override;

    const std::shared_ptr<CSettings>& Settings() const { return m_pSettings; }
    const CSettingsLocation& SettingsLocation() const override { return m_settingsLocation; }
    const std::shared_ptr<CDatabase>& Database() const { return m_pDatabase; }
    const std::shared_ptr<CCsvLoader>& CsvLoader() const { return m_pCsvLoader; }
    const std::shared_ptr<CScheduleMaker>& ScheduleMaker() const { return m_pScheduleMaker; }

private:
    // CreateComponents from the settings as read once, so that what is wrong with a value is
    // logged once.
    bool CreateComponents(const CSettingsPaths& settings);
    void ReleaseComponents();
    // Makes the schedules of all conflicts, then publishes the status.
    void MakeSchedules();
    // Makes the schedules of all conflicts.
    void WriteSchedules();
    // Tells the health state what the last schedules put off, and when they are tried again.
    void ReportPutOffSchedules();
    // Reads the status of the conflicts and the drop folder for the window, when there is one.
    // Where the components live: after the schedules were made (when the components were made,
    // after a pass that imported or scheduled, after a restore), and every kStatusInterval.
    void PublishStatus();
    // Tells the health state what the status read found, what the shell is, and writes the state
    // file and the metrics.
    void ReportHealth(const CServerStatus& status);
    // The settings file's values that cannot be used as written, as the health state's problems.
    void CheckSettings();
    // Writes the state file beside the lock, and the metrics file when one is named, while the
    // server holds the database folder.
    void WriteHealth();
    // Writes the file; a failure is logged once, until the file could be written again.
    static void WriteHealthFile(const std::string& sPath, const std::string& sText,
                                std::string& sLastFailure);
    // Runs the work where the components live: posted to the intake thread while it runs (after
    // the pass in progress), at once otherwise.
    void RunWithComponents(std::function<void()> work);
    // Runs the work on the window's thread: at once when called there, else once its event loop
    // gets to it.
    void RunOnWindowThread(std::function<void()> work);
    void ChooseSnapshotToRestore(const std::vector<CConflictSnapshots>& aConflict);
    void RestoreSnapshot(const CSnapshotChoice& choice);
    void NotifyServiceManager(const std::string& sState) const;
    // Which process serves the database folder instead, and how to see what it does.
    std::string ServedElsewhereMessage() const;

    const CSettingsLocation m_settingsLocation;
    const CServiceNotifier m_serviceNotifier;
    ClockFunction m_clock;
    int m_iBusyTimeoutMilliseconds;
    std::shared_ptr<CSettings> m_pSettings;
    std::unique_ptr<CFolderLock> m_pFolderLock;
    std::shared_ptr<CDatabase> m_pDatabase;
    std::shared_ptr<CSnapshots> m_pSnapshots;
    std::shared_ptr<CCsvLoader> m_pCsvLoader;
    std::shared_ptr<CScheduleMaker> m_pScheduleMaker;
    // The settings the components were built with, and their paths as resolved.
    CSettingsPaths m_pathsInUse;
    CServerPaths m_serverPaths;
    Clock::time_point m_nextStatusAt;
    // What the window's status read last, used where the components are.
    CConflictStatusCache m_statusCache;
    // Set while a schedule or an expiry waits to be done again.
    std::optional<Clock::time_point> m_scheduleRetryAt;
    // How many makers in a row put something off.
    int m_iSchedulesPutOff = 0;
    // From start-up on: what the server knows of its health. The loader tells it what it meets.
    std::unique_ptr<CHealthState> m_pHealth;
    // Why the state file and the metrics file could not be written last, if they could not.
    std::string m_sStateFileFailure;
    std::string m_sMetricsFileFailure;
    CAppFrame* m_pMainFrame = nullptr;
    std::unique_ptr<CFrameLogSink> m_pFrameSink;
    // Where work for the window's thread is posted; what is posted goes with it.
    QObject m_windowThreadContext;
    std::mutex m_statusFeedMutex; // guards m_pStatusFeed, which the window's thread resets
    std::unique_ptr<CFrameStatusFeed> m_pStatusFeed;
    std::stop_source m_stopSource;
    CIntakeThread m_intake;
    // Caught from construction on, so that a signal during start-up stops the start-up pass at its
    // next step and still ends in the normal teardown once the event loop runs. Last: it calls
    // into the members above until it is gone.
    const CSignalWatch m_signals;
};
