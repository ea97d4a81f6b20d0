// The cost of one intake pass over a drop folder that holds many stray files, names no mapping
// knows: the loader's first pass, which meets them all, and a later pass, started by one more
// file moved into the folder. Each stray file adds the same to a pass, whatever their number; the
// later pass logs no line about the strays the first one named.
//
//   build/bench/PassBench [--strays 10000,40000] [--runs 5] 2>/dev/null
//
// Prints, for each number of strays, the first pass and the median of the later passes in seconds
// (wall clock and processor), and the lines a later pass logged.

#include "BenchSupport.h"
#include "IntakeFolders.h"
#include "TempFolder.h"
#include "TestClock.h"
#include "database/Database.h"
#include "intake/CsvLoader.h"
#include "log/LogMessage.h"

#include <boost/format.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts the lines the log writes while the object lives.
class CLineCounter : public ILogSink {
public:
    CLineCounter() : m_registration(*this) {}
    void Write(ELogLevel, const std::string&) override { ++m_nLines; }
    std::size_t Lines() const { return m_nLines; }

private:
    std::size_t m_nLines = 0;
    CLogSinkRegistration m_registration;
};

std::vector<std::size_t> Numbers(const std::string& sList) {
    std::vector<std::size_t> anNumber;
    std::istringstream list(sList);
    for (std::string sNumber; std::getline(list, sNumber, ',');) {
        anNumber.push_back(std::stoul(sNumber));
    }
    return anNumber;
}

void MeasurePasses(std::size_t nStrays, std::size_t nRuns) {
    CIntakeFolders folders;
    folders.MakeRollDatabase("korvel_ww1.sl3");
    folders.Map("korvel_ww1.csv", "korvel_ww1.sl3", "nominalroll", "ID,Last", "id,last_name");
    for (std::size_t i = 0; i < nStrays; ++i) {
        WriteOldFile(folders.Drop((boost::format("stray-%06d.txt") % i).str()), "x");
    }
    CTestClock clock;
    const auto pDatabase =
        std::make_shared<CDatabase>("/usr/bin/sqlite3", folders.DatabaseFolder());
    std::unique_ptr<CCsvLoader> pLoader;
    const STimes first = Measure([&] {
        pLoader = std::make_unique<CCsvLoader>(folders.DropFolder(), pDatabase, clock.Function());
    });
    std::vector<double> adWall;
    std::vector<double> adProcessor;
    std::size_t nLines = 0;
    for (std::size_t iRun = 0; iRun < nRuns; ++iRun) {
        // One more file moved in: the watch asks for a look at the whole folder.
        const std::string sName = (boost::format("trigger-%d.txt") % iRun).str();
        WriteFile(folders / sName, "x");
        fs::rename(folders / sName, folders.Drop(sName));
        const CLineCounter lines;
        const STimes later = Measure([&] { pLoader->PollDropFolder(); });
        adWall.push_back(later.dWall);
        adProcessor.push_back(later.dCpu);
        // The new file, as it is news.
        nLines = lines.Lines();
    }
    std::cout << boost::format("%1$7d strays: first pass %2$.3f s (processor %3$.3f s); later "
                               "pass %4$.3f s (processor %5$.3f s), %6% lines logged\n") %
                     nStrays % first.dWall % first.dCpu % Median(adWall) % Median(adProcessor) %
                     nLines;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string sStrays = "10000,40000";
    std::size_t nRuns = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string sName = argv[i];
        if (sName == "--strays") {
            sStrays = argv[i + 1];
        } else if (sName == "--runs") {
            nRuns = std::stoul(argv[i + 1]);
        } else {
            std::cerr << "usage: PassBench [--strays N,M,...] [--runs R]\n";
            return 2;
        }
    }
    for (const std::size_t nStrays : Numbers(sStrays)) {
        MeasurePasses(nStrays, nRuns);
    }
    return 0;
}
