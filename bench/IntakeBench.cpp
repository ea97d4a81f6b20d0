// A million-name roll delivered to a running server, end to end: from the moment the CSV file is
// moved into the drop folder to the log line that says the last schedule was written (snapshot of
// the roll database, import through the sqlite3 shell, wall rebuild, schedules of all conflicts).
// Against it, side by side in each run: the same with snapshots off (SnapshotsKept=0), a bare
// sqlite3 `.import` of the same file into an empty table, and a snapshot of the imported roll
// database taken on its own. Also the server's peak resident memory over its whole run.
//
//   build/bench/IntakeBench [--people N] [--runs R] [--seed S] [--snapshots on|off|both]
//                           [--baseline SERVER]
//
// --snapshots chooses the server runs: with the default setting (on), with snapshots off, or both
// (the default), so that the snapshot's cost shows as the difference. --baseline runs another
// server binary (one built from an older commit, say) the same way in each run, and gives the
// ratio of the two.
//
// The roll database starts as after an earlier import of the same roll: the nominal roll, its
// wall with a tenth of the people holding a poppy, and a stored schedule.

#include "BenchSupport.h"
#include "DatabaseFolder.h"
#include "RollGenerator.h"
#include "ServerProcess.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "platform/ProcessRunner.h"
#include "snapshots/Snapshots.h"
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
#include <map>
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
    double dPeakMegabytes;
};

// One server run on a fresh copy of the databases, with snapshots on (the default setting) or off.
SRun RunServer(const std::string& sServer, const fs::path& templateFolder, const std::string& sCsv,
               const fs::path& runFolder, bool bSnapshots) {
    fs::remove_all(runFolder);
    fs::create_directories(runFolder / "work");
    fs::create_directories(runFolder / "drop");
    fs::copy(templateFolder, runFolder / "database", fs::copy_options::recursive);
    WriteFile(
        (runFolder / "work/korvelwallserversetup.ini").string(),
        std::string("[KorvelWallServer]\nPathDatabase=../database\nPathCsvDropFolder=../drop\n"
                    "PathSqliteCmd=/usr/bin/sqlite3\n") +
            (bSnapshots ? "" : "SnapshotsKept=0\n"));
    // Delivered the safe way: copied next to the drop folder, then moved in.
    const fs::path delivery = runFolder / kCsvName;
    fs::copy_file(sCsv, delivery);

    const std::string sEndLine = std::string("end UpdateSChedule:") + kRoll;
    CServerProcess server(runFolder / "work", sServer);
    server.WaitForLine(sEndLine, 1); // the schedules of start-up
    const auto tLanded = Clock::now();
    fs::rename(delivery, runFolder / "drop" / kCsvName);
    server.WaitForLine(sEndLine, 2);
    const auto tScheduled = Clock::now();
    const double dPeak = PeakResidentMegabytes(server.Pid());
    if (server.Log().find("unable to import") != std::string::npos) {
        throw std::runtime_error("the import failed:\n" + server.Log());
    }
    if ((server.Log().find("snapshot of ") != std::string::npos) != bSnapshots) {
        throw std::runtime_error("the snapshot was not as set:\n" + server.Log());
    }
    return {Seconds(tScheduled - tLanded), dPeak};
}

double BareImport(const std::string& sCsv, const fs::path& runFolder) {
    const std::string sBare = (runFolder / "bare.sl3").string();
    fs::remove(sBare);
    const auto tStart = Clock::now();
    const CProcessResult bare =
        RunProcess({"/usr/bin/sqlite3", "-bail", "-cmd", ".mode csv", "-cmd", ".separator |", sBare,
                    ".import " + sCsv + " roll"});
    const auto tEnd = Clock::now();
    if (!bare.Succeeded()) {
        throw std::runtime_error("the bare import failed: " + bare.errorOutput.Text());
    }
    return Seconds(tEnd - tStart);
}

// A snapshot of the imported roll database on its own, as the server takes it before an import.
double SnapshotAlone(const fs::path& runFolder) {
    const CSnapshots snapshots((runFolder / "database").string(), 1, 3000);
    const auto tStart = Clock::now();
    snapshots.Take(kRoll, std::chrono::system_clock::now());
    return Seconds(Clock::now() - tStart);
}

double MegabytesOf(const fs::path& file) {
    return static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto parsed = ParseRollBenchOptions(argc, argv, 3, {"--snapshots", "--baseline"});
    const std::string sSnapshots = parsed && parsed->mapOther.contains("--snapshots")
                                       ? parsed->mapOther.at("--snapshots")
                                       : "both";
    if (!parsed || (sSnapshots != "on" && sSnapshots != "off" && sSnapshots != "both")) {
        std::cerr << "usage: IntakeBench [--people N] [--runs R] [--seed S] "
                     "[--snapshots on|off|both] [--baseline SERVER]\n";
        return 2;
    }
    const SRollBenchOptions& options = *parsed;
    std::vector<bool> abSnapshots;
    if (sSnapshots != "off") {
        abSnapshots.push_back(true);
    }
    if (sSnapshots != "on") {
        abSnapshots.push_back(false);
    }
    std::vector<std::string> asServer{KORVELWALL_SERVER_BINARY};
    if (options.mapOther.contains("--baseline")) {
        asServer.push_back(options.mapOther.at("--baseline"));
    }

    const CTempFolder folder;
    const CRollGenerator roll(options.nPeople, options.nSeed);
    const std::string sCsv = folder / kCsvName;
    roll.WriteCsv(sCsv);
    const CDatabaseFolder databases;
    MakeDatabases(databases, roll);

    // By server and by whether snapshots were on.
    std::map<std::pair<std::string, bool>, std::vector<double>> mapServer;
    std::vector<double> aBare;
    std::vector<double> aSnapshot;
    double dPeak = 0;
    double dDatabaseMegabytes = 0;
    const fs::path runFolder = folder.Path() / "run";
    for (std::size_t iRun = 0; iRun < options.nRuns; ++iRun) {
        std::cout << boost::format("run %d:") % (iRun + 1);
        // Every other run starts with the other setting, so that neither always goes first.
        for (std::size_t i = 0; i < abSnapshots.size() * asServer.size(); ++i) {
            const std::size_t iTurn = (i + iRun) % (abSnapshots.size() * asServer.size());
            const bool bSnapshots = abSnapshots[iTurn % abSnapshots.size()];
            const std::string& sServer = asServer[iTurn / abSnapshots.size()];
            const SRun run = RunServer(sServer, databases.Path(), sCsv, runFolder, bSnapshots);
            mapServer[{sServer, bSnapshots}].push_back(run.dServer);
            if (sServer == asServer.front()) {
                dPeak = std::max(dPeak, run.dPeakMegabytes);
            }
            std::cout << boost::format(" %s, snapshots %s, %.3f s, peak %.1f MB;") %
                             (sServer == asServer.front() ? "server" : "baseline") %
                             (bSnapshots ? "on" : "off") % run.dServer % run.dPeakMegabytes;
        }
        aBare.push_back(BareImport(sCsv, runFolder));
        aSnapshot.push_back(SnapshotAlone(runFolder));
        dDatabaseMegabytes = MegabytesOf(runFolder / "database" / kRoll);
        std::cout << boost::format(" bare import %.3f s; a snapshot alone %.3f s\n") %
                         aBare.back() % aSnapshot.back()
                  << std::flush;
    }
    const auto rows =
        SelectTexts((folder.Path() / "run/database" / kRoll).string(),
                    "select count(*) || ' names, ' || max(display_index) || ' on the "
                    "wall, ' || (select count(*) from schedule) || ' days' from wall");
    const double dBare = Median(aBare);
    std::cout << boost::format("%1% people, %2% runs; after the last run: %3%\n") %
                     options.nPeople % options.nRuns % rows.front();
    const std::string& sThis = asServer.front();
    for (const bool bSnapshots : abSnapshots) {
        const double dServer = Median(mapServer[{sThis, bSnapshots}]);
        std::cout << boost::format("landing to last schedule, snapshots %-19s median %.3f s, "
                                   "ratio server / bare %.2f (target at most 2.5)\n") %
                         (bSnapshots ? "on (the default):" : "off (SnapshotsKept=0):") % dServer %
                         (dServer / dBare);
        if (asServer.size() == 2) {
            const double dBaseline = Median(mapServer[{asServer.back(), bSnapshots}]);
            std::cout << boost::format("  baseline %s: median %.3f s, ratio server / baseline "
                                       "%.3f\n") %
                             asServer.back() % dBaseline % (dServer / dBaseline);
        }
    }
    std::cout << boost::format("bare sqlite3 .import: median %.3f s\n") % dBare
              << boost::format("a snapshot alone: median %.3f s, of a %.1f MB roll database\n") %
                     Median(aSnapshot) % dDatabaseMegabytes;
    if (abSnapshots.size() == 2) {
        // On a shared machine the two medians differ by more than the snapshot takes; the
        // snapshot taken alone is the steadier measure of its share.
        const double dOff = Median(mapServer[{sThis, false}]);
        std::cout << boost::format("the snapshot's cost: %.3f s alone, %.0f%% of the time with "
                                   "snapshots off (target at most 20%%); the medians differ by "
                                   "%.3f s\n") %
                         Median(aSnapshot) % (100.0 * Median(aSnapshot) / dOff) %
                         (Median(mapServer[{sThis, true}]) - dOff);
    }
    std::cout << boost::format("server peak resident memory: %.1f MB (target under 100)\n") % dPeak;
}
