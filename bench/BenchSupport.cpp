/*
 * Supports the benchmarks by timing a piece of work, reading "--name value" options and reducing
 * repeated timings to one figure. The functions share no state: a benchmark collects the results
 * of Measure itself and passes them to Median or Percentile.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <sys/resource.h>

namespace {

// Sums user and system time over all threads of this process; child processes are not counted.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

STimes Measure(const std::function<void()>& work) {
    const double dCpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            CpuSeconds() - dCpuStart};
}

std::optional<SRollBenchOptions> ParseRollBenchOptions(int argc, char* argv[], std::size_t nRuns,
                                                       std::initializer_list<std::string> asOther) {
    // The program's name counts too, so complete pairs make argc odd.
    if (argc % 2 == 0) {
        return std::nullopt;
    }
    SRollBenchOptions options;
    options.nRuns = nRuns;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string sName = argv[i];
        const std::string sValue = argv[i + 1];
        if (sName == "--people") {
            options.nPeople = std::stoull(sValue);
        } else if (sName == "--runs") {
            // Zero becomes one, so that a median over the runs has a value.
            options.nRuns = std::max<std::size_t>(1, std::stoull(sValue));
        } else if (sName == "--seed") {
            options.nSeed = std::stoull(sValue);
        } else if (std::find(asOther.begin(), asOther.end(), sName) != asOther.end()) {
            options.mapOther[sName] = sValue;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

double Median(std::vector<double> aValues) {
    std::sort(aValues.begin(), aValues.end());
    const std::size_t n = aValues.size();
    // Four sorted values average indexes 1 and 2; five take index 2.
    return n % 2 == 1 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

double Percentile(std::vector<double> aValues, double dShare) {
    std::sort(aValues.begin(), aValues.end());
    // The index is cut down, not rounded: 100 values at 0.99 give 98.01, so index 98, the second
    // largest.
    return aValues[static_cast<std::size_t>(dShare * static_cast<double>(aValues.size() - 1))];
}
