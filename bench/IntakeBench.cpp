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
// The roll database starts as after an earlier import of the same roll, so the file delivers it
// again unchanged (a routine re-export); in each run this server also imports it into a roll
// database that holds another roll of as many names (every name changed), with snapshots on. The
// phases of each import are read from the server's log as it logs them: to the shell's start
// (noticing the file, claiming it, the checks, the snapshot's start), the shell's read of the file,
// the server's transaction (copy, id check, change count, wall rebuild, commit) and the schedules;
// beside them when the snapshot's line came, which is once its copy is done (a server that copies
// before the shell starts logs it there).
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

// Seconds from the landing of the file to the end of each phase, as the log shows them.
struct SPhases {
    double dSnapshot = 0; // the snapshot's line, or 0 without one
    double dShellStart = 0;
    double dShellEnd = 0;
    double dImported = 0;
    double dSchedulesBegin = 0;
    double dSchedulesEnd = 0;
};

struct SRun {
    double dServer;
    double dPeakMegabytes;
    SPhases phases;
};

// The first line from iFrom on that starts with sStart: its time in seconds from tLanded, and the
// next line's index through iFrom. Throws when there is none.
double LineTime(const std::vector<CServerProcess::SLine>& aLine, std::size_t& iFrom,
                const std::string& sStart, Clock::time_point tLanded) {
    for (; iFrom < aLine.size(); ++iFrom) {
        if (aLine[iFrom].sText.starts_with(sStart)) {
            return Seconds(aLine[iFrom++].tRead - tLanded);
        }
    }
    throw std::runtime_error("the log has no line that starts with " + sStart);
}

SPhases PhasesOf(const std::vector<CServerProcess::SLine>& aLine, std::size_t iFrom,
                 Clock::time_point tLanded, bool bSnapshots) {
    SPhases phases;
    if (bSnapshots) {
        // Before the shell's start or after it, as the server takes it.
        std::size_t iSnapshotFrom = iFrom;
        phases.dSnapshot = LineTime(aLine, iSnapshotFrom, "snapshot of ", tLanded);
    }
    phases.dShellStart = LineTime(aLine, iFrom, "/usr/bin/sqlite3 ", tLanded);
    phases.dShellEnd = LineTime(aLine, iFrom, "file Deleted:", tLanded);
    phases.dImported = LineTime(aLine, iFrom, "imported ", tLanded);
    phases.dSchedulesBegin = LineTime(aLine, iFrom, "begin UpdateSChedule:", tLanded);
    phases.dSchedulesEnd = LineTime(aLine, iFrom, "end UpdateSChedule:", tLanded);
    return phases;
}

void PrintPhases(const std::vector<SPhases>& aPhases) {
    struct SPhase {
        const char* sName;
        double (*duration)(const SPhases&);
    };
    const SPhase phases[] = {
        {"to the shell's start (notice, claim, checks, snapshot)",
         [](const SPhases& p) { return p.dShellStart; }},
        {"  (the snapshot's line, from the landing)", [](const SPhases& p) { return p.dSnapshot; }},
        {"the shell's read of the file",
         [](const SPhases& p) { return p.dShellEnd - p.dShellStart; }},
        {"copy, id check, change count, wall rebuild, commit",
         [](const SPhases& p) { return p.dImported - p.dShellEnd; }},
        {"to the schedules' start",
         [](const SPhases& p) { return p.dSchedulesBegin - p.dImported; }},
        {"schedules", [](const SPhases& p) { return p.dSchedulesEnd - p.dSchedulesBegin; }},
    };
    std::vector<double> aTotal;
    for (const SPhases& run : aPhases) {
        aTotal.push_back(run.dSchedulesEnd);
    }
    const double dTotal = Median(aTotal);
    for (const SPhase& phase : phases) {
        std::vector<double> aSeconds;
        for (const SPhases& run : aPhases) {
            aSeconds.push_back(phase.duration(run));
        }
        const double dSeconds = Median(aSeconds);
        std::cout << boost::format("    %-55s median %7.3f s, %3.0f%%\n") % phase.sName % dSeconds %
                         (100.0 * dSeconds / dTotal);
    }
}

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
    server.WaitUntilIdle();
    const std::size_t iLinesBefore = server.Lines().size();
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
    return {Seconds(tScheduled - tLanded), dPeak,
            PhasesOf(server.Lines(), iLinesBefore, tLanded, bSnapshots)};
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
    const CDatabaseFolder changedDatabases;
    MakeDatabases(changedDatabases, CRollGenerator(options.nPeople, options.nSeed + 1));

    // By server and by whether snapshots were on.
    std::map<std::pair<std::string, bool>, std::vector<double>> mapServer;
    std::map<std::pair<std::string, bool>, std::vector<SPhases>> mapPhases;
    std::vector<double> aChanged;
    std::vector<SPhases> aChangedPhases;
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
            mapPhases[{sServer, bSnapshots}].push_back(run.phases);
            if (sServer == asServer.front()) {
                dPeak = std::max(dPeak, run.dPeakMegabytes);
            }
            std::cout << boost::format(" %s, snapshots %s, %.3f s, peak %.1f MB;") %
                             (sServer == asServer.front() ? "server" : "baseline") %
                             (bSnapshots ? "on" : "off") % run.dServer % run.dPeakMegabytes;
        }
        const SRun changed =
            RunServer(asServer.front(), changedDatabases.Path(), sCsv, runFolder, true);
        aChanged.push_back(changed.dServer);
        aChangedPhases.push_back(changed.phases);
        dPeak = std::max(dPeak, changed.dPeakMegabytes);
        std::cout << boost::format(" server, a changed roll, %.3f s, peak %.1f MB;") %
                         changed.dServer % changed.dPeakMegabytes;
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
        std::cout << boost::format("landing to last schedule, the same roll again, snapshots "
                                   "%-19s median %.3f s, ratio server / bare %.2f (target at most "
                                   "2.2 at a million names, 2.5 at ten million)\n") %
                         (bSnapshots ? "on (the default):" : "off (SnapshotsKept=0):") % dServer %
                         (dServer / dBare);
        PrintPhases(mapPhases[{sThis, bSnapshots}]);
        if (asServer.size() == 2) {
            const double dBaseline = Median(mapServer[{asServer.back(), bSnapshots}]);
            std::cout << boost::format("  baseline %s: median %.3f s, ratio server / baseline "
                                       "%.3f, baseline / bare %.2f\n") %
                             asServer.back() % dBaseline % (dServer / dBaseline) %
                             (dBaseline / dBare);
            PrintPhases(mapPhases[{asServer.back(), bSnapshots}]);
        }
    }
    const double dChanged = Median(aChanged);
    std::cout << boost::format("landing to last schedule, a changed roll, snapshots on: median "
                               "%.3f s, ratio server / bare %.2f\n") %
                     dChanged % (dChanged / dBare);
    if (abSnapshots.front()) {
        std::cout << boost::format("  the same roll again, snapshots on, costs %.2f of it (target "
                                   "at most 1)\n") %
                         (Median(mapServer[{sThis, true}]) / dChanged);
    }
    PrintPhases(aChangedPhases);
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
    std::cout << boost::format("server peak resident memory: %.1f MB, %.0f bytes a name (target "
                               "at most 60)\n") %
                     dPeak % (dPeak * 1024.0 * 1024.0 / static_cast<double>(options.nPeople));
}
