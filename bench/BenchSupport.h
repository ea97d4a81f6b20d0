#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The command line of the benchmarks on a made-up roll: "--people N", "--runs R", "--seed S" and
// the other "--name value" pairs a benchmark allows.
struct SRollBenchOptions {
    std::size_t nPeople = 1000000;
    std::size_t nRuns = 1;
    std::uint64_t nSeed = 1;
    std::map<std::string, std::string> mapOther; // by name, "--generate" and so on
};

// Nullopt when an argument is not a "--name value" pair with a known name.
std::optional<SRollBenchOptions> ParseRollBenchOptions(int argc, char* argv[], std::size_t nRuns,
                                                       std::initializer_list<std::string> asOther);

// Wall-clock and processor seconds of some work.
struct STimes {
    double dWall;
    double dCpu;
};

// Runs the work and tells how long it took, on the clock and in this process's processor time.
STimes Measure(const std::function<void()>& work);

// The middle value; the mean of the two middle ones for an even count.
double Median(std::vector<double> aValues);
// The value below which the given share (0 to 1) of the sorted values lie; not empty.
double Percentile(std::vector<double> aValues, double dShare);
