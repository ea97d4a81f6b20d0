/*
 * Compares the name count the database holds now with the line count of the file to import, and
 * gives both numbers only when the file holds fewer than half. An exception on the way gives
 * nothing.
 */
#include "database/RollShrink.h"

#include "database/RollCounts.h"
#include "platform/LineCount.h"
#include "sqlite/connection.h"

#include <boost/format.hpp>

#include <algorithm>
#include <exception>

std::string CRollShrink::Describe() const {
    return (boost::format("it would shrink the roll from %1% to %2% names") % iNamesNow %
            iNamesInFile)
        .str();
}

std::optional<CRollShrink> RollShrinkOf(const std::string& sDatabasePath, int iFd,
                                        int iBusyTimeoutMilliseconds) {
    try {
        sqlite::connection roll(sDatabasePath, sqlite::open_mode::read_only_leaving_no_file);
        roll.busy_timeout(iBusyTimeoutMilliseconds);
        const auto iNames = ReadRollCounts(roll).iNames;
        if (!iNames) {
            return std::nullopt;
        }
        // The first line is no name, so it is taken off; a count of 0 lines would give -1 and is
        // held at 0.
        const CRollShrink shrink{*iNames, std::max<std::int64_t>(CountLines(iFd) - 1, 0)};
        // Exactly half still passes: with 500000 names now, a file of 250000 gives nothing and one
        // of 249999 is reported.
        if (shrink.iNamesInFile * 2 >= shrink.iNamesNow) {
            return std::nullopt;
        }
        return shrink;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
