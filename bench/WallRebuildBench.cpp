// The server's wall rebuild against the reference SQL rebuild, seventeen lines of plain SQL, on the
// same made-up roll: first both must leave the same wall and counters, then each runs on fresh
// copies, side by side.
//
//   build/bench/WallRebuildBench [--people N] [--runs R] [--seed S]
//   build/bench/WallRebuildBench [--people N] [--seed S] --generate ROLL.sl3 [--csv ROLL.csv]
//   build/bench/WallRebuildBench --rebuild ROLL.sl3

#include "BenchSupport.h"
#include "DatabaseDump.h"
#include "DatabaseFolder.h"
#include "RollGenerator.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "WallRebuilds.h"
#include "sqlite/connection.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Goes to standard error, with a failing exit status, when ParseRollBenchOptions hands main no
// options.
const char* const kUsage =
    "usage: WallRebuildBench [--people N] [--runs R] [--seed S]\n"
    "           check that both rebuilds leave the same wall, then time them side by side\n"
    "       WallRebuildBench [--people N] [--seed S] --generate ROLL.sl3 [--csv ROLL.csv]\n"
    "           write a roll database (nominal roll and earlier wall) and the roll as CSV\n"
    "       WallRebuildBench --rebuild ROLL.sl3\n"
    "           rebuild that database's wall once, for memory measurements\n";

// The schema is laid down through the path first, and only then is the connection opened that
// fills it. The connection lives to the end of the function, so it is gone by the time Compare
// copies the file. The CSV comes from the same generator object, hence from the same people count
// and seed as the database.
void Generate(const SRollBenchOptions& options, const std::string& sPath) {
    const CRollGenerator generator(options.nPeople, options.nSeed);
    CreateRollDatabase(sPath);
    sqlite::connection conn(sPath);
    generator.FillDatabase(conn);
    if (const auto it = options.mapOther.find("--csv"); it != options.mapOther.end()) {
        generator.WriteCsv(it->second);
    }
}

// Compare copies onto the same two paths again and again; without overwrite_existing the second
// copy would throw because the target exists.
void CopyFile(const std::string& sFrom, const std::string& sTo) {
    std::filesystem::copy_file(sFrom, sTo, std::filesystem::copy_options::overwrite_existing);
}

// What a display client reads: the wall and the change counters.
CDatabaseDump WhatClientsSee(const std::string& sPath) {
    return {{"wall", DumpTable(sPath, "wall")}, {"version", DumpTable(sPath, "version")}};
}

// Works as a gate and then a stopwatch: one untimed rebuild on each side must agree before
// anything is timed, since the speed of a rebuild with a different result would say nothing.
int Compare(const SRollBenchOptions& options) {
    const CTempFolder folder;
    const std::string sRoll = folder / "roll.sl3";
    const std::string sOurs = folder / "server.sl3";
    const std::string sReference = folder / "reference.sl3";

    // The roll is generated while this message is being put together, inside the Measure call, so
    // the copies below depend on this statement and must stay after it.
    std::cout << boost::format("made-up roll of %1% people, seed %2%: generated in %3$.1f s\n") %
                     options.nPeople % options.nSeed %
                     Measure([&] { Generate(options, sRoll); }).dWall;
    CopyFile(sRoll, sOurs);
    CopyFile(sRoll, sReference);
    RunWallOrder(sOurs);
    RunReferenceWallRebuild(sReference);
    const CDatabaseDump ours = WhatClientsSee(sOurs);
    // Only the two tables from WhatClientsSee count here; a difference elsewhere in the databases
    // would not be noticed.
    if (ours != WhatClientsSee(sReference)) {
        std::cout << "the walls differ: the server's rebuild is wrong\n";
        return EXIT_FAILURE;
    }
    // The row count also shows the reader that the agreement was not between two empty walls.
    std::cout << boost::format("both walls identical row for row (%1% rows), counters too\n") %
                     ours.at("wall").size();

    std::vector<STimes> aOurs;
    std::vector<STimes> aReference;
    for (std::size_t iRun = 0; iRun < options.nRuns; ++iRun) {
        // Fresh copies every run; the sides take turns going first.
        const auto runOurs = [&] {
            // The copy stays outside Measure, so only the rebuild is timed. It also puts back the
            // earlier wall; otherwise the next run would start from a wall that is already
            // rebuilt.
            CopyFile(sRoll, sOurs);
            aOurs.push_back(Measure([&] { RunWallOrder(sOurs); }));
        };
        const auto runReference = [&] {
            CopyFile(sRoll, sReference);
            aReference.push_back(Measure([&] { RunReferenceWallRebuild(sReference); }));
        };
        // With five runs the server goes first in runs 1, 3 and 5 and the reference in runs 2 and
        // 4, so a gain from going second, such as a warmer cache, does not always fall to the same
        // side.
        if (iRun % 2 == 0) {
            runOurs();
            runReference();
        } else {
            runReference();
            runOurs();
        }
        // Both lambdas have added exactly one entry by now, so back() is this run's time on each
        // side.
        std::cout << boost::format("run %1%: server %2$.3f s (processor %3$.3f s), reference "
                                   "SQL rebuild %4$.3f s (processor %5$.3f s)\n") %
                         (iRun + 1) % aOurs.back().dWall % aOurs.back().dCpu %
                         aReference.back().dWall % aReference.back().dCpu;
    }
    // The member pointer picks which field of STimes to collect, so the same code serves both
    // clocks.
    const auto median = [](const std::vector<STimes>& aTimes, double STimes::*pTime) {
        std::vector<double> adTime;
        for (const STimes& times : aTimes) {
            adTime.push_back(times.*pTime);
        }
        return Median(adTime);
    };
    for (const auto& [sWhat, pTime] :
         {std::pair("wall-clock", &STimes::dWall), std::pair("processor", &STimes::dCpu)}) {
        const double dOurs = median(aOurs, pTime);
        const double dReference = median(aReference, pTime);
        // The ratio is that of the two medians, not a median of per-run ratios: 0.2 s against 0.8
        // s prints 0.250. The target is only printed; missing it does not change the exit status.
        std::cout << boost::format("median %1% time of %2% runs: server %3$.3f s, reference "
                                   "SQL rebuild %4$.3f s, ratio %5$.3f (target at most 0.333)\n") %
                         sWhat % options.nRuns % dOurs % dReference % (dOurs / dReference);
    }
    return EXIT_SUCCESS;
}

// Rebuilds the given database in place. The peak covers the process's whole life, so the roll has
// to come from an earlier --generate run if the generator's memory is not to be counted. Linux
// gives ru_maxrss in kilobytes, and the whole-number division rounds down: 51700 becomes 50 MB.
int Rebuild(const std::string& sPath) {
    const STimes times = Measure([&] { RunWallOrder(sPath); });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << boost::format(
                     "rebuilt in %1$.3f s, peak resident memory of the process %2% MB\n") %
                     times.dWall % (usage.ru_maxrss / 1024);
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char* argv[]) {
    const auto options = ParseRollBenchOptions(argc, argv, 5, {"--generate", "--csv", "--rebuild"});
    if (!options) {
        std::cerr << kUsage;
        return EXIT_FAILURE;
    }
    const auto& mapOther = options->mapOther;
    try {
        // The order decides when several options are given: --rebuild wins over --generate, and
        // the comparison runs only when neither is there.
        if (const auto it = mapOther.find("--rebuild"); it != mapOther.end()) {
            return Rebuild(it->second);
        }
        if (const auto it = mapOther.find("--generate"); it != mapOther.end()) {
            Generate(*options, it->second);
            return EXIT_SUCCESS;
        }
        return Compare(*options);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return EXIT_FAILURE;
    }
}
