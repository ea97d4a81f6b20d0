#pragma once

#include "schedule/DisplayRule.h"
#include "settings/ServerPaths.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sqlite {
class row;
}

// A person found on a conflict's roll, with the place on its wall and the coming days on which the
// wall shows the name.
struct CFoundName {
    std::string sConflict;
    std::string sDatabaseFile;
    std::string sId;
    std::string sName;                  // "Haddow, Frank James": last name, then the given names
    std::string sServiceNumber;         // empty when the roll has none
    std::optional<std::int64_t> iPlace; // empty when the person has no place on the wall
    bool bPoppy = false;                // a poppy that has not expired
    std::vector<CShownDay> aShown;
};

// The most people a search lists; how many more matched is counted.
constexpr int kMostNamesFound = 50;
// The days listed for each person unless asked otherwise, and the most that can be asked.
constexpr int kDefaultDaysFound = 3;
constexpr int kMostDaysFound = 366;

struct CNameSearch {
    std::string sText;
    // In the order of the conflicts, each by wall place (people without one last), then in roll
    // order.
    std::vector<CFoundName> aFound;
    std::int64_t iMore = 0; // further people who matched
    // What could not be read, one sentence each.
    std::vector<std::string> asUnreadable;
};

// The people on every conflict's roll whose last name starts with the text, without regard to the
// case of ASCII letters (as the wall orders them), or whose service number is the text (the same
// way) or whose id is the text; at most kMostNamesFound of them. For each, the first iDays days of
// the stored schedule from the moment on on which the wall shows the name. Only reads, as
// ReadServerStatus does: nothing is created, locked or written. The text goes to SQLite only as
// a bound value. Never throws but for lack of memory.
CNameSearch FindNames(const CServerPaths& paths, const std::string& sText,
                      const boost::posix_time::ptime& from, int iDays,
                      int iBusyTimeoutMilliseconds);

// "Last, First Second Third", leaving out what is empty: the row's column iLastName and the three
// given names after it.
std::string FullName(const sqlite::row& pRow, unsigned iLastName);
