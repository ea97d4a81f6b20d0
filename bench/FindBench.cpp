// --find on a made-up roll with its wall rebuilt and a schedule of 366 days: a surname's start, an
// id, a service number and a text that matches nobody, each on the roll as the schema makes it
// (no index) and on a copy with indexes on the columns compared, side by side; beside them the
// bare scan of the roll that a search without an index cannot do without.
//
//   build/bench/FindBench [--people N] [--runs R] [--seed S] [--prefix TEXT]

#include "BenchSupport.h"
#include "DatabaseFolder.h"
#include "RollGenerator.h"
#include "SqlFixture.h"
#include "WallRebuilds.h"
#include "database/Database.h"
#include "operators/NameFinder.h"
#include "schedule/ScheduleMaker.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

namespace {

const char* const kUsage =
    "usage: FindBench [--people N] [--runs R] [--seed S] [--prefix TEXT]\n"
    "           time --find on a made-up roll of N people, without and with indexes\n";

constexpr const char* kRoll = "roll.sl3";
// What an operator could add to a roll database; the server never does. The three on the roll
// serve the search's three comparisons, the one on the wall its size.
constexpr const char* kIndexes =
    "create index nominalroll_last_name on nominalroll (last_name collate nocase);"
    "create index nominalroll_service_id on nominalroll (service_id collate nocase);"
    "create index nominalroll_id on nominalroll (id);"
    "create index wall_display_index on wall (display_index);";

// The times of the runs of some work.
struct STimeSeries {
    std::vector<double> adWall;
    std::vector<double> adCpu;

    void Measure(const std::function<void()>& work) {
        const STimes times = ::Measure(work);
        adWall.push_back(times.dWall);
        adCpu.push_back(times.dCpu);
    }
    // "123.4 ms (processor 98.7 ms)", medians.
    std::string Text() const {
        return (boost::format("%1$.1f ms (processor %2$.1f ms)") % (Median(adWall) * 1000) %
                (Median(adCpu) * 1000))
            .str();
    }
};

double Seconds(const std::function<void()>& work) {
    return Measure(work).dWall;
}

// A bare statement on a connection of its own, as the search opens one.
void RunBare(const std::string& sPath, const std::string& sSelect) {
    sqlite::connection conn(sPath, sqlite::open_mode::read_only_leaving_no_file);
    sqlite::query q_select(conn, sSelect);
    q_select.step();
}

CServerPaths PathsOf(const CDatabaseFolder& folder) {
    return {folder.Path() + "/korvelwall.ini", folder.Path(), folder.Path() + "/drop",
            "/usr/bin/sqlite3"};
}

// The conflict's roll with its wall rebuilt as the server rebuilds it, and its schedule made.
void MakeConflict(const CDatabaseFolder& folder, const SRollBenchOptions& options) {
    RunSql(folder.MetadataPath(), "insert into config values ('09:00', '17:00');");
    folder.AddConflict(kRoll);
    {
        sqlite::connection conn(folder.RollPath(kRoll));
        CRollGenerator(options.nPeople, options.nSeed).FillDatabase(conn);
    }
    RunWallOrder(folder.RollPath(kRoll));
    const auto dToday = boost::gregorian::date(2027, 3, 24);
    CScheduleMaker(std::make_shared<CDatabase>("/usr/bin/sqlite3", folder.Path()), 366,
                   [dToday] { return dToday; });
}

// The first value of the query, as text.
std::string Value(const std::string& sPath, const std::string& sSelect) {
    const auto asValue = SelectTexts(sPath, sSelect);
    return asValue.empty() ? std::string() : asValue.front();
}

} // namespace

int main(int argc, char* argv[]) {
    const auto options = ParseRollBenchOptions(argc, argv, 7, {"--prefix"});
    if (!options) {
        std::cerr << kUsage;
        return EXIT_FAILURE;
    }
    try {
        const CDatabaseFolder plain;
        const double dMade = Seconds([&] { MakeConflict(plain, *options); });
        // The same conflict on a copy of the roll with the indexes added.
        const CDatabaseFolder indexed;
        indexed.AddConflict(kRoll);
        std::filesystem::copy_file(plain.RollPath(kRoll), indexed.RollPath(kRoll),
                                   std::filesystem::copy_options::overwrite_existing);
        const double dIndexed = Seconds([&] { RunSql(indexed.RollPath(kRoll), kIndexes); });
        std::cout << boost::format("made-up roll of %1% people, seed %2%, wall and schedule made "
                                   "in %3$.1f s; the indexes on a copy in %4$.1f s\n") %
                         options->nPeople % options->nSeed % dMade % dIndexed;

        const std::string sRoll = plain.RollPath(kRoll);
        const auto itPrefix = options->mapOther.find("--prefix");
        const std::string sPrefix = itPrefix != options->mapOther.end() ? itPrefix->second : "Smi";
        const std::string sMiddle = std::to_string(options->nPeople / 2);
        const struct {
            const char* sWhat;
            std::string sText;
        } searches[] = {
            {"surname's start", sPrefix},
            {"id", Value(sRoll, "select id from nominalroll limit 1 offset " + sMiddle)},
            {"service number", Value(sRoll, "select service_id from nominalroll where service_id "
                                            "<> '' limit 1 offset " +
                                                sMiddle)},
            {"nobody", "Zzyzx"},
        };
        const auto from = boost::posix_time::ptime(boost::gregorian::date(2027, 3, 24),
                                                   boost::posix_time::hours(8));
        // What a search without an index cannot do without: one pass over the roll, one over the
        // wall for its size.
        STimeSeries scan;
        STimeSeries wallSize;
        for (std::size_t iRun = 0; iRun < options->nRuns; ++iRun) {
            scan.Measure([&] {
                RunBare(sRoll, "select count(*) from nominalroll where last_name like 'zzyzx%'");
            });
            wallSize.Measure([&] { RunBare(sRoll, "select max(display_index) from wall"); });
        }
        std::cout << "the bare pass over the roll: " << scan.Text()
                  << "; over the wall for its size: " << wallSize.Text() << "\n";
        for (const auto& search : searches) {
            STimeSeries plainTimes;
            STimeSeries indexedTimes;
            CNameSearch found;
            for (std::size_t iRun = 0; iRun < options->nRuns; ++iRun) {
                // The sides take turns going first.
                const auto runPlain = [&] {
                    plainTimes.Measure([&] {
                        found = FindNames(PathsOf(plain), search.sText, from, kDefaultDaysFound,
                                          CDatabase::kBusyTimeoutMilliseconds);
                    });
                };
                const auto runIndexed = [&] {
                    indexedTimes.Measure([&] {
                        FindNames(PathsOf(indexed), search.sText, from, kDefaultDaysFound,
                                  CDatabase::kBusyTimeoutMilliseconds);
                    });
                };
                if (iRun % 2 == 0) {
                    runPlain();
                    runIndexed();
                } else {
                    runIndexed();
                    runPlain();
                }
            }
            std::cout << boost::format("%1% \"%2%\": %3% listed, %4% more; medians of %5% runs: "
                                       "%6% without an index (%7$.2f times the bare passes' "
                                       "processor time), %8% with the indexes (ratio %9$.3f)\n") %
                             search.sWhat % search.sText % found.aFound.size() % found.iMore %
                             options->nRuns % plainTimes.Text() %
                             (Median(plainTimes.adCpu) /
                              (Median(scan.adCpu) + Median(wallSize.adCpu))) %
                             indexedTimes.Text() %
                             (Median(indexedTimes.adWall) / Median(plainTimes.adWall));
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
