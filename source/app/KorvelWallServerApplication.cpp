#include "app/KorvelWallServerApplication.h"

#include "database/Database.h"
#include "database/DateTimeText.h"
#include "database/ServableFolder.h"
#include "database/UnfinishedWrites.h"
#include "intake/CsvLoader.h"
#include "intake/CsvMapping.h"
#include "intake/RetryDelay.h"
#include "log/LogMessage.h"
#include "operators/NameFinder.h"
#include "operators/ServerState.h"
#include "operators/ServerStatus.h"
#include "platform/AtomicFile.h"
#include "platform/FileAccess.h"
#include "platform/FolderLock.h"
#include "platform/PlainCause.h"
#include "platform/ShellWord.h"
#include "schedule/ScheduleMaker.h"
#include "settings/Settings.h"
#include "settings/StartupReport.h"
#include "snapshots/Snapshots.h"
#include "window/AppFrame.h"
#include "window/FrameLogSink.h"
#include "window/FrameStatusFeed.h"

#include <boost/date_time/gregorian/conversion.hpp>
#include <boost/format.hpp>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

CKorvelWallServerApplication* g_pApplication = nullptr;

// The moment the day begins on the local clock.
std::chrono::system_clock::time_point LocalStartOf(const boost::gregorian::date& dDay) {
    std::tm local = boost::gregorian::to_tm(dDay);
    // Whether summer time holds that day is for the system to know.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

constexpr const char* kTestMessage =
    "This is a test of the message log wisth a long message. much longger. really long. much "
    "longger. really long. much longger. really long. much longger. really long. much longger. "
    "really long.";

} // namespace

// Both signal callbacks go to the window's thread first. For a reload this matters because
// RunWithComponents asks m_intake.IsRunning(), which takes no lock and so belongs on the thread
// that starts and stops the intake. From there the reload is posted to the intake thread, where it
// cannot meet an import halfway.
CKorvelWallServerApplication::CKorvelWallServerApplication(CSettingsLocation settingsLocation,
                                                           ClockFunction clock,
                                                           int iBusyTimeoutMilliseconds)
    : m_settingsLocation(std::move(settingsLocation)), m_clock(std::move(clock)),
      m_iBusyTimeoutMilliseconds(iBusyTimeoutMilliseconds), m_intake([this] { return OnIdle(); }),
      m_signals(
          m_stopSource, [this] { RunOnWindowThread([] { QCoreApplication::quit(); }); },
          [this] {
              RunOnWindowThread([this] {
                  RunWithComponents([this] {
                      if (!ApplySettingsFile()) {
                          return;
                      }
                      LogMessage(ELogLevel::Info,
                                 "Settings reloaded from " + m_settingsLocation.FullFileName());
                      LogSettingsFindings(UnknownKeyFindings(m_settingsLocation));
                  });
              });
          }) {
    assert(g_pApplication == nullptr);
    // One application at a time: the assertion above fails for a second one until the destructor
    // has cleared this pointer.
    g_pApplication = this;
}

CKorvelWallServerApplication::~CKorvelWallServerApplication() {
    NotifyServiceManager("STOPPING=1");
    // The intake thread is joined before anything it uses goes away. What follows can then release
    // the window's sink, the status feed and the components without meeting a pass in progress.
    StopIntake();
    WriteDebugOutput("Application shutdown");
    // A window that outlives the application must not call it back.
    if (m_pMainFrame) {
        m_pMainFrame->ForgetCommands();
    }
    m_pMainFrame = nullptr;
    m_pFrameSink.reset();
    m_pStatusFeed.reset();
    ReleaseComponents();
    m_pSettings.reset();
    g_pApplication = nullptr;
}

// Returns false when the window could not be made or when another server holds the database
// folder. An empty createFrame means a run without a window. The first intake pass and the
// schedules are made here on the calling thread, because the intake thread starts later, in Run().
bool CKorvelWallServerApplication::InitInstance(const FrameFactory& createFrame,
                                                const std::optional<std::string>& sStartWarning) {
    if (createFrame) {
        m_pMainFrame = createFrame(*this);
        if (m_pMainFrame == nullptr) {
            return false;
        }
        // Made before the first log line, so that the window shows the start-up messages too.
        m_pFrameSink = std::make_unique<CFrameLogSink>(*m_pMainFrame);
        m_pStatusFeed = std::make_unique<CFrameStatusFeed>(*m_pMainFrame);
    }
    LogMessage(ELogLevel::Info, "Application started");
    if (sStartWarning) {
        LogMessage(ELogLevel::Warning, *sStartWarning);
    }
    m_pSettings = std::make_shared<CSettings>(m_settingsLocation.FileName());
    LogSettingsFindings(SettingsFileFindings(m_settingsLocation));
    // Has to exist before CreateComponents, which calls StartServing() on it and gives the loader
    // a plain pointer to it.
    m_pHealth =
        std::make_unique<CHealthState>(QCoreApplication::applicationPid(), KORVELWALL_VERSION,
                                       m_settingsLocation.FullFileName(), m_clock(), m_clock);
    if (!CreateComponents()) {
        if (m_pMainFrame) {
            m_pMainFrame->ShowStartFailure(ServedElsewhereMessage());
        }
        return false;
    }
    // This and the write below follow CreateComponents, because WriteHealth does nothing until the
    // folder lock is held.
    CheckSettings();
    WriteHealth();
    // The components did the first intake pass and all schedules as they were made.
    NotifyServiceManager("READY=1");
    return true;
}

// The intake thread lives exactly as long as the event loop. When this returns, the thread is
// joined and jobs it had not started are dropped.
int CKorvelWallServerApplication::Run() {
    StartIntake();
    const int iResult = QCoreApplication::exec();
    StopIntake();
    return iResult;
}

void CKorvelWallServerApplication::StartIntake() {
    m_intake.Start();
}

void CKorvelWallServerApplication::StopIntake() {
    if (m_intake.IsRunning()) {
        // The stop request goes out before the join, so that an import or a schedule run holding
        // the token can end early instead of keeping the join waiting.
        m_stopSource.request_stop();
        m_intake.Stop();
    }
}

bool CKorvelWallServerApplication::CreateComponents() {
    return CreateComponents(m_pSettings->Read());
}

// Returns false only when another server holds the folder, and then the database, loader and
// schedule maker stay null. The old components go first because the old lock may be on the very
// folder that is about to be locked again. The loader needs the database and the snapshots, and
// the schedules come last so that they are made from what the loader has just imported.
bool CKorvelWallServerApplication::CreateComponents(const CSettingsPaths& settings) {
    // The old components are released before the new ones are made.
    ReleaseComponents();
    // The problems of the old paths went with them; the new ones are found anew.
    if (m_pHealth) {
        m_pHealth->StartServing();
    }
    const CAdvicePass advicePass;
    // Kept before the lock is tried, so that ServedElsewhereMessage can name the folder after a
    // failure, and so that ApplySettingsFile has something to compare the next settings with.
    m_pathsInUse = settings;
    m_serverPaths = ResolveServerPaths(m_settingsLocation, m_pathsInUse);
    const std::string sDatabaseFolder = m_settingsLocation.Resolve(settings.sPathDatabase);
    const std::string sSqliteCmd = m_settingsLocation.Resolve(settings.sPathSqliteCmd);
    // Read as a count, so it is one.
    const int iSnapshotsKept = std::stoi(settings.sSnapshotsKept);
    // Two servers on one database folder would race each other's imports and rebuilds.
    const std::string& sFolder = m_serverPaths.sDatabaseFolder;
    try {
        m_pFolderLock = std::make_unique<CFolderLock>(sFolder);
    } catch (const CFolderLockHeld& e) {
        LogMessage(ELogLevel::Error,
                   (boost::format("the database folder %1% is served by another korvelwall-server "
                                  "(process %2%); stop that one first") %
                    sFolder % e.Holder())
                       .str());
        return false;
    } catch (const std::system_error& e) {
        // A folder that cannot be reached reports itself through the database object.
        LogMessage(ELogLevel::Warning,
                   std::string("the database folder cannot be locked: ") + e.what());
    }
    // Until then, display clients that may only read cannot open such a database.
    RollBackUnfinishedWrites(sFolder, m_iBusyTimeoutMilliseconds);
    m_pDatabase =
        std::make_shared<CDatabase>(sSqliteCmd, sDatabaseFolder, m_iBusyTimeoutMilliseconds);
    m_pSnapshots = std::make_shared<CSnapshots>(sFolder, iSnapshotsKept, m_iBusyTimeoutMilliseconds,
                                                m_settingsLocation.NamedFile());
    ReportMissingShell(sSqliteCmd);
    m_pCsvLoader = std::make_shared<CCsvLoader>(
        m_settingsLocation.Resolve(settings.sPathCsvDropFolder), m_pDatabase, m_clock,
        m_stopSource.get_token(), m_pSnapshots, m_pHealth.get());
    MakeSchedules();
    return true;
}

// Reads the settings file again and rebuilds the components if a value differs. The refusals come
// before CreateComponents, so refused settings leave the running components as they are. True
// means that the file was accepted, also when nothing in it had changed; false means that an error
// was logged.
bool CKorvelWallServerApplication::ApplySettingsFile() {
    // A file that is there but cannot be read now would read as the defaults: other folders
    // than anyone named.
    std::error_code readError;
    const auto read = m_pSettings->ReadIfReadable(readError);
    if (!read) {
        const auto sCause = PlainCause(readError, ESystemUse::Other);
        LogMessage(ELogLevel::Error, "the settings of " + m_settingsLocation.FullFileName() +
                                         " are not applied: they cannot be read: " +
                                         readError.message() + (sCause ? ": " + *sCause : "") +
                                         "; the server goes on with the database folder " +
                                         m_serverPaths.sDatabaseFolder);
        return false;
    }
    const CSettingsPaths& settings = *read;
    // Equal settings keep the components, and with them the folder lock and the times set for the
    // next schedule run.
    if (settings == m_pathsInUse) {
        return true;
    }
    const CServerPaths paths = ResolveServerPaths(m_settingsLocation, settings);
    // Settings that would leave the server without its databases are not taken, unless the ones
    // in use have none to lose either.
    if (const auto sWhy =
            WhyFolderCannotBeServed(paths.sDatabaseFolder, m_iBusyTimeoutMilliseconds);
        sWhy &&
        !WhyFolderCannotBeServed(m_serverPaths.sDatabaseFolder, m_iBusyTimeoutMilliseconds)) {
        LogMessage(ELogLevel::Error, "the settings of " + m_settingsLocation.FullFileName() +
                                         " are not applied: " + *sWhy +
                                         "; the server goes on with the database folder " +
                                         m_serverPaths.sDatabaseFolder);
        return false;
    }
    if (!IsFolder(paths.sDropFolder)) {
        LogMessage(ELogLevel::Warning, "the drop folder " + paths.sDropFolder +
                                           " does not exist; its files are imported once it "
                                           "appears");
    }
    CreateComponents(settings);
    CheckSettings();
    WriteHealth();
    return true;
}

void CKorvelWallServerApplication::CheckSettings() {
    if (!m_pHealth) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> aFound;
    if (const auto sProblem = SettingsProblem(m_settingsLocation)) {
        aFound.emplace_back(m_settingsLocation.FullFileName(), *sProblem);
    }
    // The list is handed over even when it is empty, which is how the health state learns that the
    // settings have no problem now.
    m_pHealth->ProblemsFound(EProblemKind::SettingsInvalid, aFound);
}

// While the intake runs, the work is queued behind the pass in progress and this returns at once,
// so the work must hold its data by value. Otherwise it runs here before the return. A failure is
// logged either way, and work still queued when the intake stops is dropped.
void CKorvelWallServerApplication::RunWithComponents(std::function<void()> work) {
    if (m_intake.IsRunning()) {
        m_intake.Post(std::move(work));
    } else {
        RunLoggingFailures("a command", work);
    }
}

void CKorvelWallServerApplication::RunOnWindowThread(std::function<void()> work) {
    if (QThread::currentThread() == m_windowThreadContext.thread()) {
        work();
    } else {
        // The call is bound to the context object, a member of the application. Qt discards calls
        // still queued for an object that is destroyed, so work that captured this does not run
        // after the application is gone.
        QMetaObject::invokeMethod(&m_windowThreadContext, std::move(work), Qt::QueuedConnection);
    }
}

void CKorvelWallServerApplication::NotifyServiceManager(const std::string& sState) const {
    if (const std::error_code error = m_serviceNotifier.Notify(sState)) {
        LogMessage(ELogLevel::Warning,
                   "Could not tell the service manager " + sState + ": " + error.message());
    }
}

// Releases the components in the reverse order of their making. The folder lock goes last, so that
// another server cannot take the folder while the loader or the database still use it. The
// settings and the health state stay for the next CreateComponents.
void CKorvelWallServerApplication::ReleaseComponents() {
    // Whoever looks at the folder from now on sees that this server no longer serves it.
    if (m_pHealth && m_pFolderLock) {
        m_pHealth->StopServing(m_clock());
        // Must come while the lock is still held, since WriteHealth writes nothing without it.
        WriteHealth();
    }
    m_pScheduleMaker.reset();
    m_pCsvLoader.reset();
    m_pSnapshots.reset();
    m_pDatabase.reset();
    m_pFolderLock.reset();
}

void CKorvelWallServerApplication::WriteSchedules() {
    ReportActivity("writing the schedules");
    // The new maker is complete before it replaces the old one.
    m_pScheduleMaker = std::make_shared<CScheduleMaker>(
        m_pDatabase, kScheduleDays, CScheduleMaker::DefaultToday(), m_stopSource.get_token());
    if (m_pScheduleMaker->IsPutOff() && !m_stopSource.stop_requested()) {
        m_scheduleRetryAt = m_clock() + RetryDelay(++m_iSchedulesPutOff);
    } else {
        m_scheduleRetryAt.reset();
        m_iSchedulesPutOff = 0;
    }
    if (const auto dKeptUntil = m_pScheduleMaker->KeptUntil()) {
        const auto startOfDay = LocalStartOf(*dKeptUntil);
        if (!m_scheduleRetryAt || startOfDay < *m_scheduleRetryAt) {
            m_scheduleRetryAt = startOfDay;
        }
    }
    ReportPutOffSchedules();
    ReportActivity("");
}

void CKorvelWallServerApplication::MakeSchedules() {
    WriteSchedules();
    // What the schedules were made from has changed, or may have: the window shows it at once.
    PublishStatus();
}

void CKorvelWallServerApplication::ReportPutOffSchedules() {
    if (!m_pHealth) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> aFound;
    for (const CScheduleMaker::CPutOff& putOff : m_pScheduleMaker->PutOff()) {
        std::string sMessage = putOff.sCause;
        if (m_scheduleRetryAt) {
            sMessage += "; tried again at " + LocalText(*m_scheduleRetryAt);
        }
        aFound.emplace_back(m_serverPaths.sDatabaseFolder + "/" + putOff.sDatabaseFile, sMessage);
    }
    m_pHealth->ProblemsFound(EProblemKind::ScheduleWaiting, aFound);
}

CIdleWait CKorvelWallServerApplication::OnIdle() {
    if (!m_pCsvLoader) {
        return {-1, kLongestIdleWait};
    }
    const CAdvicePass advicePass;
    if (m_pCsvLoader->PollDropFolder() || (m_scheduleRetryAt && *m_scheduleRetryAt <= m_clock())) {
        // A delivery that landed meanwhile goes before the status is read again, which takes a
        // while for a large roll.
        do {
            WriteSchedules();
        } while (!m_stopSource.stop_requested() && m_pCsvLoader->PollDropFolder());
        PublishStatus();
    } else if (m_nextStatusAt <= m_clock()) {
        PublishStatus();
    }
    const auto now = m_clock();
    m_pHealth->PassDone(now);
    if (m_pHealth->TakeChanged()) {
        WriteHealth();
    }
    auto until = now + kLongestIdleWait;
    for (const auto& due : {m_pCsvLoader->NextLook(), m_scheduleRetryAt}) {
        if (due && *due < until) {
            until = *due;
        }
    }
    return {m_pCsvLoader->WatchDescriptor(),
            std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                     std::chrono::milliseconds::zero())};
}

// Reads what the conflicts hold, reports it to the health state and passes it to the window if
// there is one. The mutex guards just the feed pointer, which the window's thread may reset during
// the read.
void CKorvelWallServerApplication::PublishStatus() {
    m_nextStatusAt = m_clock() + kStatusInterval;
    bool bWindow = false;
    {
        const std::lock_guard lock(m_statusFeedMutex);
        bWindow = m_pStatusFeed != nullptr;
    }
    // Read without the lock: the window's thread may want it meanwhile to let the window go. The
    // health needs the conflicts only; the window shows the drop folder too.
    const auto dToday = CScheduleMaker::DefaultToday()();
    CServerStatus status = bWindow ? ReadServerStatus(m_serverPaths, dToday, m_clock(),
                                                      m_iBusyTimeoutMilliseconds, &m_statusCache)
                                   : ReadConflictStatus(m_serverPaths, dToday,
                                                        m_iBusyTimeoutMilliseconds, &m_statusCache);
    // Comes before Publish, which is given the status by move.
    ReportHealth(status);
    const std::lock_guard lock(m_statusFeedMutex);
    // Asked again, because the window may have been closed during the read.
    if (m_pStatusFeed) {
        m_pStatusFeed->Publish(std::move(status));
    }
}

void CKorvelWallServerApplication::ReportHealth(const CServerStatus& status) {
    if (!m_pHealth) {
        return;
    }
    m_pHealth->ProblemsFound(EProblemKind::DatabaseUnreadable, status.aUnreadableDatabase);
    std::vector<std::pair<std::string, std::string>> aShell;
    if (const auto sAdvice = MissingShellAdvice(m_serverPaths.sSqliteCmd)) {
        aShell.emplace_back(m_serverPaths.sSqliteCmd, *sAdvice);
    }
    m_pHealth->ProblemsFound(EProblemKind::ShellMissing, aShell);
    m_pHealth->ConflictsRead(status.aConflict);
    m_pHealth->PassDone(m_clock());
    WriteHealth();
}

void CKorvelWallServerApplication::WriteHealth() {
    // The state file lies in the database folder and speaks for the server that holds it, so
    // nothing is written without the lock.
    if (!m_pHealth || !m_pFolderLock) {
        return;
    }
    // Takes the mark of a change, since the current state is written next; otherwise OnIdle would
    // write the same state once more.
    m_pHealth->TakeChanged();
    WriteHealthFile(m_serverPaths.sDatabaseFolder + "/" + kStateFileName,
                    StateFileJson(m_pHealth->State()), m_sStateFileFailure);
    if (!m_serverPaths.sMetricsFile.empty()) {
        WriteHealthFile(m_serverPaths.sMetricsFile, m_pHealth->Metrics(), m_sMetricsFileFailure);
    }
}

// Logs a failure when it differs from the last one for the same file. A full disk met in ten
// writes gives one warning; a success empties sLastFailure, so that the same failure later is
// logged again. Each file needs a text of its own for this.
void CKorvelWallServerApplication::WriteHealthFile(const std::string& sPath,
                                                   const std::string& sText,
                                                   std::string& sLastFailure) {
    const CWriteResult written = WriteFileAtomically(sPath, sText);
    const std::string sFailure = written ? std::string() : written.Error().message();
    if (!sFailure.empty() && sFailure != sLastFailure) {
        LogMessage(ELogLevel::Warning, "could not write " + sPath + ": " + sFailure);
    }
    sLastFailure = sFailure;
}

void CKorvelWallServerApplication::OnMainFrameDestroyed(const CAppFrame& frame) {
    // A frame other than the one in use changes nothing here.
    if (m_pMainFrame != &frame) {
        return;
    }
    // No line and no status may reach the window once it is gone.
    m_pFrameSink.reset();
    {
        // Waits for a Publish in progress on the intake thread; after this PublishStatus finds no
        // feed.
        const std::lock_guard lock(m_statusFeedMutex);
        m_pStatusFeed.reset();
    }
    m_pMainFrame = nullptr;
}

void CKorvelWallServerApplication::OnClearLog() {
    if (m_pMainFrame) {
        m_pMainFrame->ClearLog();
    }
}

void CKorvelWallServerApplication::OnTestMessage() {
    LogMessage(ELogLevel::Info, kTestMessage);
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
    // What is wrong with a value is told once, when the settings are applied.
    std::vector<std::string> asToldOnApply;
    const CSettingsPaths current = m_pSettings->Read(asToldOnApply);
    const auto edited = m_pMainFrame->EditSettings(current);
    if (!edited) {
        return;
    }
    // Gets the values as shown and as edited, so that it can tell which of them the user changed.
    const CSettingsWrite written = m_pSettings->WriteChanged(current, *edited);
    if (!written.result) {
        m_pMainFrame->ShowSettingsSaveFailure(m_settingsLocation.FullFileName(),
                                              written.result.Error().message());
    } else if (written.bChanged && m_intake.IsRunning()) {
        m_pMainFrame->SetStatusMessage(
            "The new settings apply once the intake pass in progress ends", ELogLevel::Info);
    }
    // The file is read again rather than the edited values being used, so what applies is what the
    // file holds. If that equals the settings in use, nothing is rebuilt.
    RunWithComponents([this] { ApplySettingsFile(); });
}

// Goes back and forth between the threads: the intake thread lists the snapshots, the window's
// thread lets the user choose, the intake thread restores, and the window's thread shows the
// result. Imports go on while the user is choosing.
void CKorvelWallServerApplication::OnRestoreSnapshot() {
    if (!m_pMainFrame) {
        return;
    }
    RunWithComponents([this] {
        std::vector<std::shared_ptr<CDatabaseConflict>> apConflict;
        if (m_pDatabase) {
            m_pDatabase->GetConflicts(apConflict);
        }
        std::vector<CConflictSnapshots> aConflict;
        for (const auto& pConflict : apConflict) {
            if (!m_pSnapshots) {
                continue;
            }
            CConflictSnapshots conflict{pConflict->name, pConflict->database_file, std::nullopt,
                                        m_pSnapshots->List(pConflict->database_file)};
            try {
                conflict.current = m_pSnapshots->Current(pConflict->database_file);
            } catch (const CSnapshotError&) {
                // The window says it does not know what the database holds.
            }
            aConflict.push_back(std::move(conflict));
        }
        // The list is copied into the call, because this work has usually ended by the time the
        // window's thread runs it.
        RunOnWindowThread([this, aConflict] { ChooseSnapshotToRestore(aConflict); });
    });
}

void CKorvelWallServerApplication::OnFindName(const std::string& sText) {
    // Runs as intake work because m_serverPaths changes there when new settings apply.
    RunWithComponents([this, sText] {
        CNameSearch search = FindNames(m_serverPaths, sText, LocalTimeOf(m_clock()),
                                       kDefaultDaysFound, m_iBusyTimeoutMilliseconds);
        RunOnWindowThread([this, search = std::move(search)] {
            if (m_pMainFrame) {
                m_pMainFrame->ShowFoundNames(search);
            }
        });
    });
}

void CKorvelWallServerApplication::ChooseSnapshotToRestore(
    const std::vector<CConflictSnapshots>& aConflict) {
    // Asked again, as the window may have been closed while the snapshots were being listed.
    if (!m_pMainFrame) {
        return;
    }
    if (const auto choice = m_pMainFrame->ChooseSnapshot(aConflict)) {
        RunWithComponents([this, choice = *choice] { RestoreSnapshot(choice); });
    }
}

void CKorvelWallServerApplication::RestoreSnapshot(const CSnapshotChoice& choice) {
    if (!m_pSnapshots) {
        return;
    }
    std::string sRestored;
    try {
        const CRestoredSnapshot restored =
            m_pSnapshots->Restore(choice.sDatabaseFile, choice.sSnapshot, m_clock());
        sRestored = restored.Describe(choice.sDatabaseFile, choice.sSnapshot);
        LogMessage(ELogLevel::Info, sRestored);
    } catch (const CSnapshotError& e) {
        LogMessage(ELogLevel::Error, e.what());
        // After a failed restore the schedules are left as they were.
        return;
    }
    // The restored wall may be longer or shorter than the one the schedules were made for.
    MakeSchedules();
    // After the schedules' lines, the status bar says again what the user asked for.
    RunOnWindowThread([this, sRestored] {
        if (m_pMainFrame) {
            m_pMainFrame->SetStatusMessage(sRestored, ELogLevel::Info);
        }
    });
}

std::string CKorvelWallServerApplication::ServedElsewhereMessage() const {
    const std::string& sFolder = m_serverPaths.sDatabaseFolder;
    const std::optional<pid_t> holder = FindFolderLockHolder(sFolder);
    // The process number is left out when the holder cannot be told, that is, when there is none
    // or it is not above 0.
    const std::string sServer = holder && *holder > 0 ? "Another korvelwall-server (process " +
                                                            std::to_string(*holder) + ")"
                                                      : std::string("Another korvelwall-server");
    const std::string sSettingsFile = m_settingsLocation.FullFileName();
    // The command must find the same settings as this server. An existing file is named with
    // '--config'; without one, the command is run from the folder where the file would be, since a
    // server started without '--config' looks in its working directory. ShellWord quotes the
    // paths, so that one with a space can be pasted into a shell.
    const std::string sStatus =
        Exists(sSettingsFile)
            ? "korvelwall-server --status --config " + ShellWord(sSettingsFile)
            : "cd " + ShellWord(std::filesystem::path(sSettingsFile).parent_path().string()) +
                  " && korvelwall-server --status";
    return sServer + " serves the database folder " + sFolder +
           ", so this one does not start.\n\nTo see what it does, run:\n" + sStatus;
}
