// How soon a small delivery is done, and what an idle server costs: the real headless server on a
// small set-up gets a 10-row CSV file moved into its drop folder, again and again, one after
// another; each time counts from the rename to the log line that ends the last schedule. Then the
// server is left alone, and its processor use over that time is read from /proc. With --baseline,
// another server binary (say one built from an older commit) gets its own set-up, and the
// deliveries go to the two servers in turn, so that both are measured side by side.
//
//   build/bench/LatencyBench [--runs 50] [--idle-seconds 30] [--baseline SERVER]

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
#include <memory>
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

// A headless server on a small set-up of its own, started and through the schedules of start-up.
class CSmallSetUp {
public:
    explicit CSmallSetUp(const std::string& sServer) {
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3",
               "insert into config values ('09:00', '17:00');"
               "insert into conflict (name, database_file) values ('WW1', 'korvel_roll.sl3');");
        m_folders.MakeRollDatabase(kRoll);
        m_folders.Map("roll.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
        RunSql(m_folders.Roll(kRoll),
               "insert into nominalroll (id, last_name) values (1, 'First');"
               "insert into wall (nominalroll_id, display_index) values (1, 1);");
        const fs::path work = m_folders / "work";
        fs::create_directory(work);
        WriteFile((work / "korvelwallserversetup.ini").string(),
                  "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                      "\nPathCsvDropFolder=" + m_folders.DropFolder() + "\n");
        m_pServer = std::make_unique<CServerProcess>(work, sServer);
        m_pServer->WaitForLine(kEndLine, 1);
    }

    // Moves the run's file in and counts the milliseconds until its last schedule is written.
    void Deliver(std::size_t iRun) {
        const std::string sOutgoing = m_folders / "roll.csv";
        WriteFile(sOutgoing, TenRows(iRun));
        const auto tMoved = Clock::now();
        fs::rename(sOutgoing, m_folders.Drop("roll.csv"));
        m_pServer->WaitForLine(kEndLine, static_cast<int>(iRun) + 2);
        m_aMilliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - tMoved).count());
    }

    const std::vector<double>& Milliseconds() const { return m_aMilliseconds; }
    const CServerProcess& Server() const { return *m_pServer; }

private:
    CIntakeFolders m_folders;
    std::unique_ptr<CServerProcess> m_pServer;
    std::vector<double> m_aMilliseconds;
};

void Report(const std::string& sName, const std::vector<double>& aMilliseconds) {
    std::cout << boost::format("%s: drop to done: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n") %
                     sName % Percentile(aMilliseconds, 0.5) % Percentile(aMilliseconds, 0.95) %
                     Percentile(aMilliseconds, 1.0);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto parsed = ParseRollBenchOptions(argc, argv, 50, {"--idle-seconds", "--baseline"});
    if (!parsed) {
        std::cerr << "usage: LatencyBench [--runs R] [--idle-seconds S] [--baseline SERVER]\n";
        return 2;
    }
    const std::size_t nRuns = parsed->nRuns;
    const auto idle = std::chrono::seconds(parsed->mapOther.contains("--idle-seconds")
                                               ? std::stoi(parsed->mapOther.at("--idle-seconds"))
                                               : 30);

    CSmallSetUp server(KORVELWALL_SERVER_BINARY);
    std::unique_ptr<CSmallSetUp> pBaseline;
    if (parsed->mapOther.contains("--baseline")) {
        pBaseline = std::make_unique<CSmallSetUp>(parsed->mapOther.at("--baseline"));
    }
    for (std::size_t iRun = 0; iRun < nRuns; ++iRun) {
        server.Deliver(iRun);
        if (pBaseline) {
            pBaseline->Deliver(iRun);
        }
    }
    std::cout << boost::format("%d deliveries of 10 rows, moved in one after another\n") % nRuns;
    Report("server", server.Milliseconds());
    if (pBaseline) {
        Report("baseline " + parsed->mapOther.at("--baseline"), pBaseline->Milliseconds());
        std::cout << boost::format("ratio server / baseline: p50 %.3f\n") %
                         (Percentile(server.Milliseconds(), 0.5) /
                          Percentile(pBaseline->Milliseconds(), 0.5));
    }
    std::cout << std::flush;

    const double dBefore = ProcessorSeconds(server.Server().Pid());
    const auto tBefore = Clock::now();
    std::this_thread::sleep_for(idle);
    const double dUsed = ProcessorSeconds(server.Server().Pid()) - dBefore;
    const double dElapsed = std::chrono::duration<double>(Clock::now() - tBefore).count();
    std::cout << boost::format("idle %.3f %% of one core over %.0f s\n") %
                     (100.0 * dUsed / dElapsed) % dElapsed;
}
