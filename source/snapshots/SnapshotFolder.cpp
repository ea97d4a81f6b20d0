/*
 * Turns times and numbers into snapshot names and back, and lists and thins a folder by those
 * names alone. NumberAfterTime checks the two ends of a name and TimeOf the time in it; PlacesIn
 * takes the entries that pass both and sorts them, and Names, NewName and Thin build on that
 * order. The directory is read afresh on each call and no lock is taken here, so two calls of
 * NewName before a file appears give the same number.
 */
#include "snapshots/SnapshotFolder.h"

#include "log/LogMessage.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using Milliseconds = std::chrono::milliseconds;

constexpr const char* kPartialPrefix = ".";
// A name that ends like this does not end in .sl3, so NumberAfterTime turns it down and unfinished
// files stay out of the list.
constexpr const char* kPartialSuffix = ".part";
// "20261111T093005.123Z", then "-" and the number (six digits at least), then ".sl3"; or the time
// and ".sl3" alone.
constexpr std::size_t kTimeLength = 20;
constexpr const char* kExtension = ".sl3";

const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

// The number the digits at [iFirst, iFirst + iCount) of the text spell; nothing when one of them
// is not a digit.
std::optional<int> Digits(const std::string& sText, std::size_t iFirst, std::size_t iCount) {
    // There is no bounds check: TimeOf calls this after NumberAfterTime has made sure of 20 + 4 =
    // 24 characters. With four digits at most the int cannot overflow.
    int iValue = 0;
    for (std::size_t i = iFirst; i < iFirst + iCount; ++i) {
        if (sText[i] < '0' || sText[i] > '9') {
            return std::nullopt;
        }
        iValue = iValue * 10 + (sText[i] - '0');
    }
    return iValue;
}

// What stands between the time and the extension of a snapshot's name: nothing (0), or "-" and
// the number. Nothing for a name of another form.
std::optional<std::uint64_t> NumberAfterTime(const std::string& sName) {
    const std::size_t nExtension = std::strlen(kExtension);
    // The length comes first: in a shorter name the unsigned subtraction below would wrap around.
    if (sName.size() < kTimeLength + nExtension || !sName.ends_with(kExtension)) {
        return std::nullopt;
    }
    // A view into sName, not a copy. "20261111T093005.123Z-000042.sl3" has 31 characters, so 31 -
    // 20 - 4 = 7 remain: "-000042".
    const std::string_view sNumber(sName.data() + kTimeLength,
                                   sName.size() - kTimeLength - nExtension);
    if (sNumber.empty()) {
        return 0;
    }
    if (sNumber[0] != '-') {
        return std::nullopt;
    }
    std::uint64_t iNumber = 0;
    const char* pLast = sNumber.data() + sNumber.size();
    // Starts behind the "-", and leading zeros are fine: "000042" gives 42. A lone "-", a second
    // sign, a letter behind the digits or a number beyond 64 bits gives nothing.
    const auto [pEnd, error] = std::from_chars(sNumber.data() + 1, pLast, iNumber);
    return error == std::errc() && pEnd == pLast ? std::optional(iNumber) : std::nullopt;
}

// Where a snapshot stands in the order they were taken.
struct SPlace {
    std::uint64_t iNumber;
    CSnapshotFolder::Clock::time_point taken;
    std::string sName;

    // The number decides, then the time. The name comes last so that two files with equal number
    // and time, as "-42" and "-000042", still have a fixed order.
    bool operator<(const SPlace& other) const {
        return std::tie(iNumber, taken, sName) < std::tie(other.iNumber, other.taken, other.sName);
    }
};

std::vector<SPlace> PlacesIn(const std::string& sFolder) {
    std::vector<SPlace> aPlace;
    // With an error code in place of exceptions, a missing folder gives an empty list, and an
    // error on the way ends the walk with what was found so far.
    std::error_code error;
    for (fs::directory_iterator itEntry(sFolder, error), itEnd; !error && itEntry != itEnd;
         itEntry.increment(error)) {
        std::string sName = itEntry->path().filename().string();
        const auto taken = CSnapshotFolder::TimeOf(sName);
        const auto iNumber = CSnapshotFolder::NumberOf(sName);
        if (taken && iNumber) {
            aPlace.push_back({*iNumber, *taken, std::move(sName)});
        }
    }
    std::sort(aPlace.begin(), aPlace.end());
    return aPlace;
}

} // namespace

CSnapshotFolder::CSnapshotFolder(const std::string& sDatabaseFolder,
                                 const std::string& sDatabaseFile)
    : m_sPath(sDatabaseFolder + "/" + kFolderName + "/" + sDatabaseFile) {}

std::string CSnapshotFolder::PartialPathOf(const std::string& sName) const {
    return PathOf(kPartialPrefix + sName + kPartialSuffix);
}

std::string CSnapshotFolder::NewName(Clock::time_point when) const {
    const std::vector<SPlace> aPlace = PlacesIn(m_sPath);
    // The last place has the highest number. A folder with unnumbered names alone ends in 0, so
    // its first numbered snapshot gets 1, as in an empty folder.
    return NameOf(when, aPlace.empty() ? 1 : aPlace.back().iNumber + 1);
}

std::vector<std::string> CSnapshotFolder::Names() const {
    std::vector<std::string> asName;
    for (SPlace& place : PlacesIn(m_sPath)) {
        asName.push_back(std::move(place.sName));
    }
    return asName;
}

void CSnapshotFolder::Thin(std::size_t nKept, const std::set<std::string>& setKeptBeyond) const {
    std::vector<std::string> asRemoved = Names();
    // Names come oldest first, so cutting the list leaves those to remove: of 10 names with nKept
    // 7 the first 3. The comparison keeps the unsigned difference from wrapping when there are
    // fewer than nKept.
    asRemoved.resize(asRemoved.size() > nKept ? asRemoved.size() - nKept : 0);
    std::erase_if(asRemoved, [&setKeptBeyond](const std::string& sName) {
        return setKeptBeyond.contains(sName);
    });
    std::error_code error;
    for (fs::directory_iterator itEntry(m_sPath, error), itEnd; !error && itEntry != itEnd;
         itEntry.increment(error)) {
        const std::string sName = itEntry->path().filename().string();
        // Every partial file counts as left behind here, so no copy into this folder may be under
        // way when Thin runs.
        if (sName.starts_with(kPartialPrefix) && sName.ends_with(kPartialSuffix)) {
            asRemoved.push_back(sName);
        }
    }
    for (const auto& sName : asRemoved) {
        std::error_code removeError;
        // A file that is already gone gives false without an error and needs no warning. A failure
        // does not stop the removal of the rest.
        if (!fs::remove(PathOf(sName), removeError) && removeError) {
            LogMessage(ELogLevel::Warning, "could not remove the old snapshot " + PathOf(sName) +
                                               ": " + removeError.message());
        }
    }
}

std::string CSnapshotFolder::NameOf(Clock::time_point when, std::uint64_t iNumber) {
    // Rounds down to the whole millisecond, which is as fine as the name can tell.
    const auto iMilliseconds = std::chrono::floor<Milliseconds>(when).time_since_epoch().count();
    const boost::posix_time::ptime time = kEpoch + boost::posix_time::milliseconds(iMilliseconds);
    const auto date = time.date();
    const auto day = time.time_of_day();
    // The length of Boost's tick depends on how it is built, hence the scaling: at 1000000 ticks a
    // second, 123000 * 1000 / 1000000 = 123. A number above 999999 takes more digits and is not
    // cut.
    return (boost::format("%04d%02d%02dT%02d%02d%02d.%03dZ-%06d%s") % int(date.year()) %
            int(date.month()) % int(date.day()) % day.hours() % day.minutes() % day.seconds() %
            (day.fractional_seconds() * 1000 /
             boost::posix_time::time_duration::ticks_per_second()) %
            iNumber % kExtension)
        .str();
}

std::optional<std::uint64_t> CSnapshotFolder::NumberOf(const std::string& sName) {
    return TimeOf(sName) ? NumberAfterTime(sName) : std::nullopt;
}

std::optional<CSnapshotFolder::Clock::time_point>
CSnapshotFolder::TimeOf(const std::string& sName) {
    // NumberAfterTime stands first because it makes sure of the length that the three fixed
    // positions need.
    if (!NumberAfterTime(sName) || sName[8] != 'T' || sName[15] != '.' || sName[19] != 'Z') {
        return std::nullopt;
    }
    const auto year = Digits(sName, 0, 4);
    const auto month = Digits(sName, 4, 2);
    const auto day = Digits(sName, 6, 2);
    const auto hours = Digits(sName, 9, 2);
    const auto minutes = Digits(sName, 11, 2);
    const auto seconds = Digits(sName, 13, 2);
    const auto milliseconds = Digits(sName, 16, 3);
    // The time of day is tested here because Boost would take 25 hours as a duration and run on
    // into the next day. The date is left to its constructor, which throws.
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
