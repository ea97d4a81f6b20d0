// A million-name roll delivered to a running server, end to end: from the moment the CSV file is
// moved into the drop folder to the log line that says the last schedule was written (import
// through the sqlite3 shell, wall rebuild, schedules of all conflicts). Against it, side by side
// in each run: a bare sqlite3 `.import` of the same file into an empty table. Also the server's
// peak resident memory over its whole run.
//
//   build/bench/IntakeBench [--people N] [--runs R] [--seed S]
//
// The roll database starts as after an earlier import of the same roll: the nominal roll, its
// wall with a tenth of the people holding a poppy, and a stored schedule.

#include "BenchSupport.h"
#include "ServerProcess.h"
#include "DatabaseFolder.h"
#include "ProcessRunner.h"
#include "RollGenerator.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "sqlite/connection.h"

#include <boost/format.hpp>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRoll = "korvel_roll.sl3";
constexpr const char* kCsvName = "korvel_roll.csv";
constexpr const char* kColumns = "id,service_id,last_name,first_name,second_name,third_name";
constexpr int kWaitMilliseconds = 600000;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The database folder as a server finds it after an earlier import of the roll.
void MakeDatabases(const CDatabaseFolder& folder, const CRollGenerator& roll) {
    RunSql(folder.MetadataPath(),
           boost::str(boost::format("insert into config values ('09:00', '17:00');"
                                    "insert into holidays (name, value) values ('Easter', "
                                    "'2027-03-28');"
                                    "insert into csv_database_name values ('%1%', '%2%', "
                                    "'nominalroll', '%3%', '%3%');") %
                      kCsvName % kRoll % kColumns));
    folder.AddConflict(kRoll);
    sqlite::connection conn(folder.RollPath(kRoll));
    roll.FillDatabase(conn);
    conn.exec("insert into schedule values (date('now', '-3 days'), '09:00:00', '17:00:00', 41);");
}

struct SRun {
    double dServer;
    double dBareImport;
    double dPeakMegabytes;
};

SRun RunOnce(const fs::path& templateFolder, const std::string& sCsv, const fs::path& runFolder) {
    fs::remove_all(runFolder);
    fs::create_directories(runFolder / "work");
    fs::create_directories(runFolder / "drop");
    fs::copy(templateFolder, runFolder / "database", fs::copy_options::recursive);
    WriteFile((runFolder / "work/korvelwallserversetup.ini").string(),
              "[KorvelWallServer]\nPathDatabase=../database\nPathCsvDropFolder=../drop\n"
              "PathSqliteCmd=/usr/bin/sqlite3\n");
    // Delivered the safe way: copied next to the drop folder, then moved in.
    const fs::path delivery = runFolder / kCsvName;
    fs::copy_file(sCsv, delivery);

    const std::string sEndLine = std::string("end UpdateSChedule:") + kRoll;
    CServerProcess server(runFolder / "work", KORVELWALL_SERVER_BINARY);
    server.WaitForLine(sEndLine, 1); // the schedules of start-up
    const auto tLanded = Clock::now();
    fs::rename(delivery, runFolder / "drop" / kCsvName);
    server.WaitForLine(sEndLine, 2);
    const auto tScheduled = Clock::now();
    const double dPeak = PeakResidentMegabytes(server.Pid());
    if (server.Log().find("unable to import") != std::string::npos) {
        throw std::runtime_error("the import failed:\n" + server.Log());
    }

    const std::string sBare = (runFolder / "bare.sl3").string();
    const auto tBareStart = Clock::now();
    const CProcessResult bare =
        RunProcess({"/usr/bin/sqlite3", "-bail", "-cmd", ".mode csv", "-cmd", ".separator |", sBare,
                    ".import " + sCsv + " roll"});
    const auto tBareEnd = Clock::now();
    if (!bare.Succeeded()) {
        throw std::runtime_error("the bare import failed: " + bare.errorOutput.Text());
    }
    return {Seconds(tScheduled - tLanded), Seconds(tBareEnd - tBareStart), dPeak};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto parsed = ParseRollBenchOptions(argc, argv, 3, {});
    if (!parsed) {
        std::cerr << "usage: IntakeBench [--people N] [--runs R] [--seed S]\n";
        return 2;
    }
    const SRollBenchOptions& options = *parsed;

    const CTempFolder folder;
    const CRollGenerator roll(options.nPeople, options.nSeed);
    const std::string sCsv = folder / kCsvName;
    roll.WriteCsv(sCsv);
    const CDatabaseFolder databases;
    MakeDatabases(databases, roll);

    std::vector<double> aServer;
    std::vector<double> aBare;
    double dPeak = 0;
    for (std::size_t iRun = 0; iRun < options.nRuns; ++iRun) {
        const SRun run = RunOnce(databases.Path(), sCsv, folder.Path() / "run");
        aServer.push_back(run.dServer);
        aBare.push_back(run.dBareImport);
        dPeak = std::max(dPeak, run.dPeakMegabytes);
        std::cout << boost::format("run %d: server %.3f s, bare import %.3f s, peak %.1f MB\n") %
                         (iRun + 1) % run.dServer % run.dBareImport % run.dPeakMegabytes
                  << std::flush;
    }
    const auto rows =
        SelectTexts((folder.Path() / "run/database" / kRoll).string(),
                    "select count(*) || ' names, ' || max(display_index) || ' on the "
                    "wall, ' || (select count(*) from schedule) || ' days' from wall");
    std::cout << boost::format("%1% people, %2% runs; after the last run: %3%\n") %
                     options.nPeople % options.nRuns % rows.front()
              << boost::format("landing to last schedule: median %.3f s\n") % Median(aServer)
              << boost::format("bare sqlite3 .import:     median %.3f s\n") % Median(aBare)
              << boost::format("ratio server / bare: %.2f (target at most 2.5)\n") %
                     (Median(aServer) / Median(aBare))
              << boost::format("server peak resident memory: %.1f MB (target under 100)\n") % dPeak;
}
