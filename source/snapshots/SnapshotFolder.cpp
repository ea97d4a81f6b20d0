#include "snapshots/SnapshotFolder.h"

#include "log/LogMessage.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Milliseconds = std::chrono::milliseconds;

constexpr const char* kPartialPrefix = ".";
constexpr const char* kPartialSuffix = ".part";
// "20261111T093005.123Z.sl3"
constexpr std::size_t kNameLength = 24;
constexpr const char* kNameSuffix = "Z.sl3";

const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

// The number the digits at [iFirst, iFirst + iCount) of the text spell; nothing when one of them
// is not a digit.
std::optional<int> Digits(const std::string& sText, std::size_t iFirst, std::size_t iCount) {
    int iValue = 0;
    for (std::size_t i = iFirst; i < iFirst + iCount; ++i) {
        if (sText[i] < '0' || sText[i] > '9') {
            return std::nullopt;
        }
        iValue = iValue * 10 + (sText[i] - '0');
    }
    return iValue;
}

} // namespace

CSnapshotFolder::CSnapshotFolder(const std::string& sDatabaseFolder,
                                 const std::string& sDatabaseFile)
    : m_sPath(sDatabaseFolder + "/" + kFolderName + "/" + sDatabaseFile) {}

std::string CSnapshotFolder::PartialPathOf(const std::string& sName) const {
    return PathOf(kPartialPrefix + sName + kPartialSuffix);
}

std::string CSnapshotFolder::NewName(Clock::time_point when) const {
    std::error_code error;
    std::string sName = NameOf(when);
    while (fs::exists(PathOf(sName), error)) {
        when += Milliseconds(1);
        sName = NameOf(when);
    }
    return sName;
}

std::vector<std::string> CSnapshotFolder::Names() const {
    std::vector<std::string> asName;
    std::error_code error;
    for (fs::directory_iterator itEntry(m_sPath, error), itEnd; !error && itEntry != itEnd;
         itEntry.increment(error)) {
        std::string sName = itEntry->path().filename().string();
        if (TimeOf(sName)) {
            asName.push_back(std::move(sName));
        }
    }
    std::sort(asName.begin(), asName.end());
    return asName;
}

void CSnapshotFolder::Thin(std::size_t nKept) const {
    std::vector<std::string> asRemoved = Names();
    asRemoved.resize(asRemoved.size() > nKept ? asRemoved.size() - nKept : 0);
    std::error_code error;
    for (fs::directory_iterator itEntry(m_sPath, error), itEnd; !error && itEntry != itEnd;
         itEntry.increment(error)) {
        const std::string sName = itEntry->path().filename().string();
        if (sName.starts_with(kPartialPrefix) && sName.ends_with(kPartialSuffix)) {
            asRemoved.push_back(sName);
        }
    }
    for (const auto& sName : asRemoved) {
        std::error_code removeError;
        if (!fs::remove(PathOf(sName), removeError) && removeError) {
            LogMessage(ELogLevel::Warning, "could not remove the old snapshot " + PathOf(sName) +
                                               ": " + removeError.message());
        }
    }
}

std::string CSnapshotFolder::NameOf(Clock::time_point when) {
    const auto iMilliseconds = std::chrono::floor<Milliseconds>(when).time_since_epoch().count();
    const boost::posix_time::ptime time = kEpoch + boost::posix_time::milliseconds(iMilliseconds);
    const auto date = time.date();
    const auto day = time.time_of_day();
    return (boost::format("%04d%02d%02dT%02d%02d%02d.%03d%s") % int(date.year()) %
            int(date.month()) % int(date.day()) % day.hours() % day.minutes() % day.seconds() %
            (day.fractional_seconds() * 1000 /
             boost::posix_time::time_duration::ticks_per_second()) %
            kNameSuffix)
        .str();
}

std::optional<CSnapshotFolder::Clock::time_point>
CSnapshotFolder::TimeOf(const std::string& sName) {
    if (sName.size() != kNameLength || sName[8] != 'T' || sName[15] != '.' ||
        !sName.ends_with(kNameSuffix)) {
        return std::nullopt;
    }
    const auto year = Digits(sName, 0, 4);
    const auto month = Digits(sName, 4, 2);
    const auto day = Digits(sName, 6, 2);
    const auto hours = Digits(sName, 9, 2);
    const auto minutes = Digits(sName, 11, 2);
    const auto seconds = Digits(sName, 13, 2);
    const auto milliseconds = Digits(sName, 16, 3);
    if (!year || !month || !day || !hours || !minutes || !seconds || !milliseconds || *hours > 23 ||
        *minutes > 59 || *seconds > 59) {
        return std::nullopt;
    }
    try {
        const boost::posix_time::ptime time(
            boost::gregorian::date(static_cast<unsigned short>(*year),
                                   static_cast<unsigned short>(*month),
                                   static_cast<unsigned short>(*day)),
            boost::posix_time::hours(*hours) + boost::posix_time::minutes(*minutes) +
                boost::posix_time::seconds(*seconds) +
                boost::posix_time::milliseconds(*milliseconds));
        return Clock::time_point(Milliseconds((time - kEpoch).total_milliseconds()));
    } catch (const std::out_of_range&) {
        // No such day, as 20260230.
        return std::nullopt;
    }
}
