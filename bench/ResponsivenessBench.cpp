// How responsive the window stays while a million-name roll is imported: the application with its
// main window (offscreen unless a display is set) and its intake thread gets the roll moved into
// its drop folder; meanwhile another thread posts an event to the window's thread every 10 ms, and
// the delay until each is handled is measured, until the last schedule is written.
//
//   build/bench/ResponsivenessBench [--people 1000000] [--seed 1]

#include "BenchSupport.h"
#include "DatabaseFolder.h"
#include "RollGenerator.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "app/KorvelWallServerApplication.h"
#include "app/MainFrameOwner.h"
#include "log/LogMessage.h"
#include "sqlite/connection.h"

#include <boost/format.hpp>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The mapping, the conflict and the awaited end line all take the name from here; if they
// differed, the event loop would not be told to quit.
constexpr const char* kRoll = "korvel_roll.sl3";
constexpr const char* kColumns = "id,service_id,last_name,first_name,second_name,third_name";

// Ends the window's event loop once the line of the last schedule is logged.
class CEndOfImport : public ILogSink {
public:
    // Compares the whole line, so a longer line that merely contains the text does not end the
    // run. The quit is queued because the line may be logged on another thread, while the loop
    // must be left from the window's thread.
    void Write(ELogLevel, const std::string& sLine) override {
        if (sLine == std::string("end UpdateSChedule:") + kRoll) {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

private:
    CLogSinkRegistration m_registration{*this};
};

} // namespace

int main(int argc, char* argv[]) {
    // Has to come before the QApplication, which chooses its platform as it is constructed.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication qtApplication(argc, argv);
    const auto parsed = ParseRollBenchOptions(argc, argv, 1, {});
    if (!parsed) {
        std::cerr << "usage: ResponsivenessBench [--people N] [--seed S]\n";
        return 2;
    }

    const CTempFolder folder;
    const CDatabaseFolder databases;
    const CRollGenerator roll(parsed->nPeople, parsed->nSeed);
    // The column list goes in twice, as the names in the CSV file and as those in the table, so
    // the two match one to one.
    RunSql(databases.MetadataPath(),
           boost::str(boost::format("insert into config values ('09:00', '17:00');"
                                    "insert into csv_database_name values ('roll.csv', '%1%', "
                                    "'nominalroll', '%2%', '%2%');") %
                      kRoll % kColumns));
    databases.AddConflict(kRoll);
    {
        // The block closes this connection before the application opens the same database.
        sqlite::connection conn(databases.RollPath(kRoll));
        roll.FillDatabase(conn);
    }
    // Written beside the drop folder first, so that the later rename brings in a complete file in
    // one step.
    roll.WriteCsv(folder / "roll.csv");
    fs::create_directories(folder.Path() / "drop");
    fs::create_directories(folder.Path() / "work");
    WriteFile(folder / "work/korvelwallserversetup.ini",
              "[KorvelWallServer]\nPathDatabase=" + databases.Path() +
                  "\nPathCsvDropFolder=" + (folder / "drop") + "\n");
    const CWorkingDirectory workingDirectory(folder.Path() / "work");

    CKorvelWallServerApplication application;
    CMainFrameOwner mainFrame;
    if (!application.InitInstance(mainFrame.Factory())) {
        std::cerr << "the application did not start\n";
        return 1;
    }
    // Registered before the intake starts and the file moves, so the end line cannot be logged
    // unheard.
    const CEndOfImport endOfImport;
    application.StartIntake();

    // Needs no lock: the pinger only posts the lambdas, and they append in the window's thread,
    // which also reads the result.
    std::vector<double> aDelay;
    std::atomic<bool> bDone{false};
    std::thread pinger([&] {
        // Posting goes on while the window is busy, so one long block shows up in several delays:
        // if it lasts 35 ms from the first post, the events posted at 0, 10, 20 and 30 ms wait
        // about 35, 25, 15 and 5 ms.
        while (!bDone) {
            const auto tPosted = Clock::now();
            QMetaObject::invokeMethod(
                qApp,
                [&aDelay, tPosted] {
                    aDelay.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - tPosted).count());
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto tStart = Clock::now();
    fs::rename(folder / "roll.csv", folder / "drop/roll.csv");
    QCoreApplication::exec();
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    bDone = true;
    pinger.join();
    // After the join nothing new is posted; this handles the events still queued when the loop
    // quit, so their delays count too.
    QCoreApplication::processEvents();
    application.StopIntake();

    std::cout << boost::format("%d names imported in %.2f s with the window open\n") %
                     parsed->nPeople % dSeconds
              << boost::format("%d events posted every 10 ms: delay p50 %.1f ms, p99 %.1f ms, "
                               "max %.1f ms (target p99 at most 50 ms)\n") %
                     aDelay.size() % Percentile(aDelay, 0.5) % Percentile(aDelay, 0.99) %
                     Percentile(aDelay, 1.0);
}
