#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A file that would leave a nominal roll with fewer than half the names it holds: a cut-off export,
// or the first part of a file still being written by a writer that opens it again and again.
struct CRollShrink {
    // How long such a file, written in place, must be left alone before it is imported.
    static constexpr std::chrono::seconds kSettleTime{30};

    std::int64_t iNamesNow = 0;
    std::int64_t iNamesInFile = 0;

    // "it would shrink the roll from 500000 to 10154 names".
    std::string Describe() const;
};

// Whether importing the file open as iFd, whose lines but the first are names, would shrink the
// nominal roll of the database at sDatabasePath so; nothing when it would not, or when the roll or
// the file cannot be read (the import then tells why). Only reads.
std::optional<CRollShrink> RollShrinkOf(const std::string& sDatabasePath, int iFd,
                                        int iBusyTimeoutMilliseconds);
