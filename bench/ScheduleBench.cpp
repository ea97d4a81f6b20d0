// Computes and stores the schedules of 50 conflicts for 366 days, as the server does after every
// import, and compares that with the bare cost of writing the same rows: one transaction per roll
// database with 366 plain inserts. Both sides run on the same databases, alternately.
//
//   build/bench/ScheduleBench [conflicts] [runs] 2>/dev/null

#include "BenchSupport.h"
#include "DatabaseFolder.h"
#include "SqlFixture.h"
#include "database/Database.h"
#include "schedule/ScheduleMaker.h"

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

std::string RollName(int iConflict) {
    return "roll_" + std::to_string(iConflict) + ".sl3";
}

// What storing 366 rows costs at the least: the same statement shape, one transaction. The days
// begin today, so that the maker's next run continues from them rather than keeping a schedule
// that lies wholly ahead.
void WriteBareSchedules(const CDatabaseFolder& folder, int iConflicts) {
    for (int i = 0; i < iConflicts; ++i) {
        std::string sScript = "BEGIN; delete from schedule;";
        for (int iDay = 0; iDay < 366; ++iDay) {
            sScript += boost::str(boost::format("insert into schedule values (date('now', "
                                                "'localtime', '+%1% days'), '09:00:00', "
                                                "'17:00:00', %1%);") %
                                  iDay);
        }
        RunSql(folder.RollPath(RollName(i)), sScript + " COMMIT;");
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const int iConflicts = argc > 1 ? std::atoi(argv[1]) : 50;
    const int iRuns = argc > 2 ? std::atoi(argv[2]) : 7;

    const CDatabaseFolder folder;
    RunSql(folder.MetadataPath(),
           "insert into config values ('09:00', '17:00');"
           "insert into holidays (name, value) values ('a', '2027-04-18'), ('b', '2027-12-25');"
           "insert into special_day (name, value, time_begin, time_end) values "
           "('c', '2027-11-11', '10:00', '14:00');");
    for (int i = 0; i < iConflicts; ++i) {
        folder.AddConflict(RollName(i));
        folder.FillWall(RollName(i), 5000);
    }
    const auto pDatabase = std::make_shared<CDatabase>("/usr/bin/sqlite3", folder.Path());

    std::vector<double> aMaker;
    std::vector<double> aBare;
    for (int iRun = 0; iRun < iRuns; ++iRun) {
        const auto tStart = Clock::now();
        const CScheduleMaker maker(pDatabase, 366);
        const auto tMade = Clock::now();
        WriteBareSchedules(folder, iConflicts);
        const auto tBare = Clock::now();
        aMaker.push_back(Seconds(tMade - tStart));
        aBare.push_back(Seconds(tBare - tMade));
    }
    const auto asRows = SelectTexts(folder.RollPath(RollName(0)), "select count(*) from schedule");
    // Every run of the maker must have written its schedules, none kept as they were.
    const auto asChangeIds = SelectTexts(folder.RollPath(RollName(0)),
                                         "select change_id from version where table_name = "
                                         "'schedule'");
    std::cout << boost::format("%1% conflicts x 366 days, %2% runs (rows in the first: %3%, its "
                               "schedule written by the maker %4% times)\n") %
                     iConflicts % iRuns % asRows.front() % asChangeIds.front()
              << boost::format("schedule maker: median %.3f s\n") % Median(aMaker)
              << boost::format("bare writes:    median %.3f s\n") % Median(aBare)
              << boost::format("ratio maker / bare: %.2f\n") % (Median(aMaker) / Median(aBare));
}
