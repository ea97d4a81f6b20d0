// What display clients see while the real server imports large rolls: one client places a poppy
// every 50 ms with a busy time-out of one second, another reads the roll and the wall in one read
// transaction after the other; each is a process of its own, as display clients are. Rolls of N
// and of nine tenths of N names are moved into the drop folder in turn, each after the server has
// written the schedules for the one before.
//
//   build/bench/DisplayClientBench [--people N] [--runs R] [--seed S] [--baseline SERVER]
//
// Reports the poppy writes that failed (target 0), the longest and the 99th percentile wait of a
// write (target under 1 s), and the reader's snapshots in which the roll and the wall did not
// agree (target 0): the wall's size is not the roll's, or one of 30 people drawn from the roll has
// no place on the wall. With --baseline, the same runs with another server binary, for instance
// one built from an older commit, side by side in the same run.

#include "BenchSupport.h"
#include "DatabaseFolder.h"
#include "RollGenerator.h"
#include "ServerProcess.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "platform/ProcessRunner.h"
#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"
#include "sqlite/sqlite_error.h"
#include "wall/WallOrder.h"

#include <boost/format.hpp>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRoll = "korvel_roll.sl3";
constexpr const char* kCsvName = "korvel_roll.csv";
constexpr const char* kColumns = "id,service_id,last_name,first_name,second_name,third_name";
constexpr auto kPoppyInterval = std::chrono::milliseconds(50);
constexpr int kClientBusyTimeout = 1000;
constexpr int kSampledPeople = 30;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A poppy every 50 ms on a person who is on both rolls, until the stop file appears; then one
// line: writes, failed writes, the longest wait and the 99th percentile, in milliseconds.
int RunPoppyClient(const std::string& sDatabase, const std::string& sStop, std::size_t nPeople) {
    sqlite::connection client(sDatabase);
    client.busy_timeout(kClientBusyTimeout);
    sqlite::command place(client, "UPDATE wall SET poppy_id = ?1, poppy_date = date('now') "
                                  "WHERE nominalroll_id = ?2");
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> person(1, static_cast<std::int64_t>(nPeople));
    std::size_t nFailed = 0;
    std::vector<double> aWait;
    auto next = Clock::now();
    for (std::int64_t iPoppy = 1; !fs::exists(sStop); ++iPoppy) {
        next += kPoppyInterval;
        const auto tStart = Clock::now();
        try {
            place.bind(1, iPoppy);
            place.bind(2, person(random));
            place.execute();
        } catch (const sqlite::sqlite_error&) {
            ++nFailed;
        }
        aWait.push_back(Milliseconds(Clock::now() - tStart));
        std::this_thread::sleep_until(std::max(next, Clock::now()));
    }
    std::cout << "poppies " << aWait.size() << " " << nFailed << " "
              << *std::max_element(aWait.begin(), aWait.end()) << " " << Percentile(aWait, 0.99)
              << "\n";
    return 0;
}

// Read transactions one after the other until the stop file appears; then one line: how many,
// and in how many the roll and the wall did not agree.
int RunReader(const std::string& sDatabase, const std::string& sStop) {
    sqlite::connection reader(sDatabase, sqlite::open_mode::read_only);
    reader.busy_timeout(60000);
    std::mt19937_64 random(11);
    std::size_t nSamples = 0;
    std::size_t nMixed = 0;
    while (!fs::exists(sStop)) {
        reader.exec("BEGIN");
        std::int64_t nRoll = 0;
        {
            sqlite::query q_roll(reader, "SELECT max(rowid), count(*) FROM nominalroll");
            const auto pRow = q_roll.step();
            nRoll = pRow.column_int64(1);
            std::uniform_int_distribution<std::int64_t> row(
                1, std::max<std::int64_t>(pRow.column_int64(0), 1));
            std::string sRows;
            for (int i = 0; i < kSampledPeople; ++i) {
                sRows += (sRows.empty() ? "" : ",") + std::to_string(row(random));
            }
            sqlite::query q_missing(
                reader,
                "SELECT count(*) FROM nominalroll n WHERE n.rowid IN (" + sRows +
                    ") AND NOT EXISTS (SELECT 1 FROM wall w WHERE w.nominalroll_id = n.id)");
            const bool bMissing = q_missing.step().column_int64(0) > 0;
            sqlite::query q_wall(reader, "SELECT count(*) FROM wall");
            nMixed += bMissing || q_wall.step().column_int64(0) != nRoll ? 1 : 0;
        }
        reader.exec("COMMIT");
        ++nSamples;
    }
    std::cout << "reader " << nSamples << " " << nMixed << "\n";
    return 0;
}

// The database folder as a server finds it after an earlier import of the first roll: the roll
// with its wall rebuilt.
void MakeDatabases(const CDatabaseFolder& folder, const CRollGenerator& roll) {
    RunSql(folder.MetadataPath(),
           boost::str(boost::format("insert into config values ('09:00', '17:00');"
                                    "insert into csv_database_name values ('%1%', '%2%', "
                                    "'nominalroll', '%3%', '%3%');") %
                      kCsvName % kRoll % kColumns));
    folder.AddConflict(kRoll);
    sqlite::connection conn(folder.RollPath(kRoll));
    roll.FillDatabase(conn);
    CWallOrder(conn).Rebuild();
}

struct SClientFigures {
    std::size_t nWrites = 0;
    std::size_t nFailed = 0;
    double dLongestWait = 0;
    double dWait99 = 0;
    std::size_t nSamples = 0;
    std::size_t nMixed = 0;
};

// The rest of a client's output line after its name.
std::istringstream ClientLine(CChildProcess& client, const std::string& sName) {
    const auto sLine = client.ReadLine();
    if (!sLine || !sLine->starts_with(sName + " ")) {
        throw std::runtime_error("the " + sName + " client said: " + sLine.value_or("nothing"));
    }
    return std::istringstream(sLine->substr(sName.size() + 1));
}

// One server run: the rolls delivered in turn, runs times, with both clients at work.
SClientFigures RunServer(const std::string& sServer, const fs::path& templateFolder,
                         const std::vector<std::string>& asCsv, std::size_t nRuns,
                         std::size_t nCommonPeople, const fs::path& runFolder,
                         const std::string& sSelf) {
    fs::remove_all(runFolder);
    fs::create_directories(runFolder / "work");
    fs::create_directories(runFolder / "drop");
    fs::copy(templateFolder, runFolder / "database", fs::copy_options::recursive);
    WriteFile((runFolder / "work/korvelwallserversetup.ini").string(),
              "[KorvelWallServer]\nPathDatabase=../database\nPathCsvDropFolder=../drop\n"
              "PathSqliteCmd=/usr/bin/sqlite3\n");
    const std::string sEndLine = std::string("end UpdateSChedule:") + kRoll;
    const std::string sDatabase = (runFolder / "database" / kRoll).string();
    const std::string sStop = (runFolder / "stop").string();
    CServerProcess server(runFolder / "work", sServer);
    server.WaitForLine(sEndLine, 1);
    CChildProcess poppies(
        {sSelf, "--poppy-client", sDatabase, sStop, std::to_string(nCommonPeople)},
        CChildProcess::EStreams::Pipes);
    CChildProcess reader({sSelf, "--reader", sDatabase, sStop}, CChildProcess::EStreams::Pipes);
    for (std::size_t iRun = 0; iRun < nRuns; ++iRun) {
        // The database holds the first roll: the second comes first.
        const std::string& sCsv = asCsv[(iRun + 1) % asCsv.size()];
        const fs::path delivery = runFolder / kCsvName;
        fs::copy_file(sCsv, delivery, fs::copy_options::overwrite_existing);
        fs::rename(delivery, runFolder / "drop" / kCsvName);
        server.WaitForLine(sEndLine, static_cast<int>(iRun) + 2);
    }
    WriteFile(sStop, "");
    if (server.Log().find("unable to import") != std::string::npos) {
        throw std::runtime_error("an import failed:\n" + server.Log());
    }
    SClientFigures figures;
    std::istringstream poppyLine = ClientLine(poppies, "poppies");
    poppyLine >> figures.nWrites >> figures.nFailed >> figures.dLongestWait >> figures.dWait99;
    std::istringstream readerLine = ClientLine(reader, "reader");
    readerLine >> figures.nSamples >> figures.nMixed;
    return figures;
}

void Report(const std::string& sWhich, const SClientFigures& figures, std::size_t nRuns) {
    std::cout << boost::format("%1%: %2% imports; poppy writes %3%, failed %4% (target 0), "
                               "longest wait %5$.0f ms, 99th percentile %6$.0f ms (target under "
                               "1000); reader snapshots %7%, roll and wall mixed in %8% (target "
                               "0)\n") %
                     sWhich % nRuns % figures.nWrites % figures.nFailed % figures.dLongestWait %
                     figures.dWait99 % figures.nSamples % figures.nMixed
              << std::flush;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 5 && std::string(argv[1]) == "--poppy-client") {
        return RunPoppyClient(argv[2], argv[3], std::stoul(argv[4]));
    }
    if (argc == 4 && std::string(argv[1]) == "--reader") {
        return RunReader(argv[2], argv[3]);
    }
    QCoreApplication application(argc, argv);
    const auto parsed = ParseRollBenchOptions(argc, argv, 5, {"--baseline"});
    if (!parsed) {
        std::cerr << "usage: DisplayClientBench [--people N] [--runs R] [--seed S] "
                     "[--baseline SERVER]\n";
        return 2;
    }
    const SRollBenchOptions& options = *parsed;
    std::vector<std::pair<std::string, std::string>> aServer{
        {"this server", KORVELWALL_SERVER_BINARY}};
    if (options.mapOther.contains("--baseline")) {
        aServer.emplace_back("baseline " + options.mapOther.at("--baseline"),
                             options.mapOther.at("--baseline"));
    }

    const CTempFolder folder;
    const std::size_t nSecond = options.nPeople * 9 / 10;
    const CRollGenerator first(options.nPeople, options.nSeed);
    const CRollGenerator second(nSecond, options.nSeed + 1);
    const std::vector<std::string> asCsv{folder / "first.csv", folder / "second.csv"};
    first.WriteCsv(asCsv[0]);
    second.WriteCsv(asCsv[1]);
    const CDatabaseFolder databases;
    MakeDatabases(databases, first);
    const std::string sSelf = fs::canonical("/proc/self/exe").string();
    for (const auto& [sWhich, sServer] : aServer) {
        const SClientFigures figures = RunServer(sServer, databases.Path(), asCsv, options.nRuns,
                                                 nSecond, folder.Path() / "run", sSelf);
        Report(sWhich, figures, options.nRuns);
    }
}
