#include "app/CommandLine.h"
#include "app/KorvelWallServerApplication.h"
#include "app/MainFrameOwner.h"
#include "app/SignalWatch.h"
#include "database/DateTimeText.h"
#include "log/LogMessage.h"
#include "operators/NameFinder.h"
#include "operators/OperatorCommands.h"
#include "platform/FileAccess.h"
#include "platform/PlainCause.h"
#include "platform/ThreadStart.h"
#include "settings/StartupReport.h"
#include "snapshots/RestoreCommand.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

namespace {

// systemd sets these for what it starts.
bool StartedByServiceManager() {
    for (const char* sName : {"INVOCATION_ID", "NOTIFY_SOCKET"}) {
        const char* sValue = std::getenv(sName);
        if (sValue != nullptr && *sValue != '\0') {
            return true;
        }
    }
    return false;
}

CSettingsLocation SettingsLocationOf(const CCommandLine& commandLine) {
    return commandLine.configPath ? CSettingsLocation::ConfigFile(*commandLine.configPath)
                                  : CSettingsLocation::InWorkingDirectory(
                                        CKorvelWallServerApplication::kSettingsFileName);
}

// Before the first file is made: as root by hand, the files would not be its own user's.
std::optional<std::string> RootWarning() {
    if (!IsSuperUser() || StartedByServiceManager()) {
        return std::nullopt;
    }
    return "korvelwall-server runs as root, started by hand: the files it creates in the database "
           "and drop folders belong to root, and its own user may not change them later; start it "
           "as that user (sudo -u korvelwall korvelwall-server ...) or through its service";
}

int RunServer(const CCommandLine& commandLine, bool bWithWindow) {
    CKorvelWallServerApplication application(SettingsLocationOf(commandLine));
    CMainFrameOwner mainFrame; // after the application: the window goes first
    if (!application.InitInstance(bWithWindow ? mainFrame.Factory()
                                              : CKorvelWallServerApplication::FrameFactory{},
                                  RootWarning())) {
        return 1;
    }
    if (commandLine.bOnce) {
        // For a cron job or a check: did anything fail?
        return ErrorLinesLogged() == 0 ? 0 : 1;
    }
    return application.Run();
}

int RunWithQt(int argc, char* argv[], const CCommandLine& commandLine) {
    if (commandLine.bHeadless || !HasDisplay()) {
        QCoreApplication qtApplication(argc, argv);
        if (!commandLine.bHeadless) {
            LogMessage(
                ELogLevel::Info,
                "No display found (DISPLAY and WAYLAND_DISPLAY are not set): running headless");
        }
        return RunServer(commandLine, false);
    }
    QApplication qtApplication(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("korvelwall-server"));
    return RunServer(commandLine, true);
}

// SIGTERM and SIGINT (Ctrl+C) end the shell of the try at once, so that the try removes its copies
// of the databases before it exits.
int RunTry(const CCommandLine& commandLine) {
    std::stop_source stop;
    const CSignalWatch signalWatch(
        stop, [] {}, [] {});
    return RunTryCommand(SettingsLocationOf(commandLine), *commandLine.tryFile, commandLine.bJson,
                         std::cout, std::cerr, stop.get_token());
}

// The last line of a server the system would not give what it needs, with exit status 1. Short of
// memory even for that line, a line that needs none says so.
int SystemRefused(const char* sWhat, const std::error_code& code, ESystemUse use) {
    try {
        const auto sCause = PlainCause(code, use);
        std::cerr << "korvelwall-server: " << sWhat << (sCause ? ": " + *sCause : std::string())
                  << "\n";
    } catch (const std::bad_alloc&) {
        std::fputs("korvelwall-server: out of memory: the memory is used up or the memory limit is "
                   "reached; raise it with ulimit -v, or LimitAS= in the service's unit\n",
                   stderr);
    }
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    const CCommandLine commandLine = ParseCommandLine(argc, argv);
    if (!commandLine.sError.empty()) {
        std::cerr << "korvelwall-server: " << commandLine.sError << "\n"
                  << "Try 'korvelwall-server --help' for more information.\n";
        return 2;
    }
    if (commandLine.bHelp) {
        std::cout << UsageText();
        return 0;
    }
    if (commandLine.bVersion) {
        std::cout << "korvelwall-server " << KORVELWALL_VERSION << "\n";
        return 0;
    }
    // A settings file named on purpose must be there: running on the defaults instead would put
    // the databases somewhere nobody meant.
    if (const auto sRefusal = SettingsFileRefusal(SettingsLocationOf(commandLine),
                                                  commandLine.configPath.has_value())) {
        std::cerr << "korvelwall-server: " << *sRefusal << "\n";
        return 2;
    }
    if (commandLine.restoreDatabase) {
        return RunRestoreCommand(SettingsLocationOf(commandLine), *commandLine.restoreDatabase,
                                 commandLine.restoreSnapshot, std::cout, std::cerr);
    }
    if (commandLine.bCheck) {
        return RunCheckCommand(SettingsLocationOf(commandLine), std::cout);
    }
    if (commandLine.bStatus) {
        const boost::gregorian::date dToday = GetToday();
        return RunStatusCommand(SettingsLocationOf(commandLine),
                                commandLine.bJson    ? EStatusForm::Json
                                : commandLine.bBrief ? EStatusForm::Brief
                                                     : EStatusForm::Tables,
                                std::cout, std::cerr, commandLine.date.value_or(dToday), dToday,
                                std::chrono::system_clock::now());
    }
    if (commandLine.findText) {
        return RunFindCommand(SettingsLocationOf(commandLine), *commandLine.findText,
                              commandLine.iDays.value_or(kDefaultDaysFound), commandLine.bJson,
                              std::cout, std::cerr, LocalTimeOf(std::chrono::system_clock::now()));
    }
    // Started under limits it cannot work in, the server would fail in odd places (a settings
    // file it cannot open read as missing): it says so and does not start.
    if (const auto sShortage = DescriptorShortage()) {
        std::cerr << "korvelwall-server: cannot start: " << *sShortage << "\n";
        return 1;
    }
    try {
        if (commandLine.tryFile) {
            return RunTry(commandLine);
        }
        return RunWithQt(argc, argv, commandLine);
    } catch (const CThreadStartError& e) {
        return SystemRefused(e.what(), e.code(), ESystemUse::NewThread);
    } catch (const std::system_error& e) {
        return SystemRefused(e.what(), e.code(), ESystemUse::Other);
    } catch (const std::bad_alloc&) {
        return SystemRefused("out of memory", std::make_error_code(std::errc::not_enough_memory),
                             ESystemUse::Other);
    }
}
