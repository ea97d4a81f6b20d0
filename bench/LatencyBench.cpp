// How soon a small delivery is done, and what an idle server costs: the real headless server on a
// small set-up gets a 10-row CSV file moved into its drop folder, again and again, one after
// another; each time counts from the rename to the log line that ends the last schedule. Then the
// server is left alone, and its processor use over that time is read from /proc.
//
//   build/bench/LatencyBench [--runs 50] [--idle-seconds 30]

#include "BenchSupport.h"
#include "IntakeFolders.h"
#include "ServerProcess.h"
#include "SqlFixture.h"
#include "TempFolder.h"

#include <boost/format.hpp>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRoll = "korvel_roll.sl3";
constexpr const char* kEndLine = "end UpdateSChedule:korvel_roll.sl3";

std::string TenRows(std::size_t iRun) {
    std::string sCsv = "ID|Last\n";
    for (std::size_t i = 1; i <= 10; ++i) {
        sCsv += std::to_string(i) + "|Name" + std::to_string(iRun * 10 + i) + "\n";
    }
    return sCsv;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto parsed = ParseRollBenchOptions(argc, argv, 50, {"--idle-seconds"});
    if (!parsed) {
        std::cerr << "usage: LatencyBench [--runs R] [--idle-seconds S]\n";
        return 2;
    }
    const std::size_t nRuns = parsed->nRuns;
    const auto idle = std::chrono::seconds(parsed->mapOther.contains("--idle-seconds")
                                               ? std::stoi(parsed->mapOther.at("--idle-seconds"))
                                               : 30);

    const CIntakeFolders folders;
    RunSql(folders.DatabaseFolder() + "/metadata.sl3",
           "insert into config values ('09:00', '17:00');"
           "insert into conflict (name, database_file) values ('WW1', 'korvel_roll.sl3');");
    folders.MakeRollDatabase(kRoll);
    folders.Map("roll.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
    RunSql(folders.Roll(kRoll), "insert into nominalroll (id, last_name) values (1, 'First');"
                                "insert into wall (nominalroll_id, display_index) values (1, 1);");
    const fs::path work = folders / "work";
    fs::create_directory(work);
    WriteFile((work / "korvelwallserversetup.ini").string(),
              "[KorvelWallServer]\nPathDatabase=" + folders.DatabaseFolder() +
                  "\nPathCsvDropFolder=" + folders.DropFolder() + "\n");

    CServerProcess server(work, KORVELWALL_SERVER_BINARY);
    server.WaitForLine(kEndLine, 1); // the schedules of start-up
    std::vector<double> aMilliseconds;
    for (std::size_t iRun = 0; iRun < nRuns; ++iRun) {
        const std::string sOutgoing = folders / "roll.csv";
        WriteFile(sOutgoing, TenRows(iRun));
        const auto tMoved = Clock::now();
        fs::rename(sOutgoing, folders.Drop("roll.csv"));
        server.WaitForLine(kEndLine, static_cast<int>(iRun) + 2);
        aMilliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - tMoved).count());
    }
    std::cout << boost::format("%d deliveries of 10 rows, moved in one after another\n") % nRuns
              << boost::format("drop to done: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n") %
                     Percentile(aMilliseconds, 0.5) % Percentile(aMilliseconds, 0.95) %
                     Percentile(aMilliseconds, 1.0)
              << std::flush;

    const double dBefore = ProcessorSeconds(server.Pid());
    const auto tBefore = Clock::now();
    std::this_thread::sleep_for(idle);
    const double dUsed = ProcessorSeconds(server.Pid()) - dBefore;
    const double dElapsed = std::chrono::duration<double>(Clock::now() - tBefore).count();
    std::cout << boost::format("idle %.3f %% of one core over %.0f s\n") %
                     (100.0 * dUsed / dElapsed) % dElapsed;
}
