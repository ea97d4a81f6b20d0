/*
 * Works out which places of a wall of W names come up on a day, and when. Names run from the day's
 * start place and wrap round after W. With a positive time step they come up one after another
 * through the day's window; otherwise they are up for the whole window, limited by the daily count
 * if that is positive. StartPlace, Slots and PlacesShown feed WhenShown, which NextShowings
 * applies along the schedule, with FirstFrom cutting off the past part of the first day.
 */
#include "schedule/DisplayRule.h"

#include <algorithm>
#include <limits>
#include <map>

CDisplayRule::CDisplayRule(std::int64_t iWallSize, std::int64_t iNamesPerDayIncrement,
                           std::int64_t iNameTimeDeltaMilliseconds)
    : m_iWallSize(iWallSize), m_iNamesPerDayIncrement(iNamesPerDayIncrement),
      m_iNameTimeDeltaMilliseconds(iNameTimeDeltaMilliseconds) {}

// Brings the start into 1..W. With W = 50, a start of 71 gives 21, 50 gives 50 and -3 gives 47.
// The 0 for a wall without places is outside that range.
std::int64_t CDisplayRule::StartPlace(const CDisplayDay& day) const {
    if (m_iWallSize <= 0) {
        return 0;
    }
    // The remainder keeps the sign of the start; a start of 0 or less counts back from W.
    std::int64_t iPlace = day.iStartDisplayIndex % m_iWallSize;
    if (iPlace <= 0) {
        iPlace += m_iWallSize;
    }
    return iPlace;
}

// Counts the time steps that begin inside the window. No value means that names are not timed,
// which differs from 0, an empty window.
std::optional<std::int64_t> CDisplayRule::Slots(const CDisplayDay& day) const {
    if (m_iNameTimeDeltaMilliseconds <= 0) {
        return std::nullopt;
    }
    const std::int64_t iWindow = (day.tEnd - day.tBegin).total_microseconds();
    if (iWindow <= 0) {
        return 0;
    }
    constexpr std::int64_t kMicrosecondsPerMillisecond = 1000;
    if (m_iNameTimeDeltaMilliseconds >
        std::numeric_limits<std::int64_t>::max() / kMicrosecondsPerMillisecond) {
        return 1; // longer than any window: only the first name comes up
    }
    const std::int64_t iDelta = m_iNameTimeDeltaMilliseconds * kMicrosecondsPerMillisecond;
    // Rounds up: a window of 10 s with a step of 3 s gives 4, starting at 0, 3, 6 and 9 s. Testing
    // the remainder avoids adding iDelta - 1, which could overflow.
    return iWindow / iDelta + (iWindow % iDelta != 0 ? 1 : 0);
}

std::int64_t CDisplayRule::PlacesShown(const CDisplayDay& day) const {
    if (m_iWallSize <= 0 || day.tEnd <= day.tBegin) {
        return 0;
    }
    // With a time step the daily count plays no part. Slots beyond W only repeat names, hence the
    // cap.
    if (const auto iSlots = Slots(day)) {
        return std::min(*iSlots, m_iWallSize);
    }
    return m_iNamesPerDayIncrement > 0 ? std::min(m_iNamesPerDayIncrement, m_iWallSize)
                                       : m_iWallSize;
}

std::optional<CShowing> CDisplayRule::WhenShown(const CDisplayDay& day, std::int64_t iPlace) const {
    if (iPlace < 1 || iPlace > m_iWallSize) {
        return std::nullopt;
    }
    const std::int64_t iStart = StartPlace(day);
    // How many names come up before it: (p - s) mod W, both in 1..W.
    const std::int64_t iAhead = iPlace >= iStart ? iPlace - iStart : iPlace - iStart + m_iWallSize;
    if (iAhead >= PlacesShown(day)) {
        return std::nullopt;
    }
    const auto iSlots = Slots(day);
    // A showing without tAt stands for the whole window.
    if (!iSlots) {
        return CShowing{};
    }
    // Fewer names than the window has room for, so the products stay within the window.
    const auto tNames = [&](std::int64_t iNames) {
        return boost::posix_time::microseconds(
            iNames == 0 ? 0 : iNames * m_iNameTimeDeltaMilliseconds * 1000);
    };
    CShowing showing{day.tBegin + tNames(iAhead), std::nullopt};
    // The name returns only if slot iAhead + W exists. With W = 50 and 60 slots, counted from 0,
    // iAhead 9 returns in slot 59, but iAhead 10 would need slot 60.
    if (*iSlots - iAhead > m_iWallSize) {
        showing.tEvery = tNames(m_iWallSize);
    }
    return showing;
}

std::optional<CShowing> CDisplayRule::FirstFrom(const CDisplayDay& day, CShowing showing,
                                                const boost::posix_time::time_duration& tFrom) {
    if (!showing.tAt) {
        return day.tEnd > tFrom ? std::optional(showing) : std::nullopt;
    }
    if (*showing.tAt < tFrom && showing.tEvery) {
        // Whole rounds of the wall up to the moment; the showing after them may end the day.
        const std::int64_t iEvery = showing.tEvery->total_microseconds();
        // Rounded up, so a showing exactly at tFrom is kept. From 09:00:05, every 60 s, with tFrom
        // 09:02:00, the gap of 115 s makes 2 rounds and gives 09:02:05.
        const std::int64_t iRounds =
            ((tFrom - *showing.tAt).total_microseconds() + iEvery - 1) / iEvery;
        showing.tAt = *showing.tAt + boost::posix_time::microseconds(iRounds * iEvery);
    }
    if (*showing.tAt < tFrom || *showing.tAt >= day.tEnd) {
        return std::nullopt;
    }
    return showing;
}

std::vector<CShownDay> CDisplayRule::NextShowings(const std::vector<CDisplayDay>& aSchedule,
                                                  std::int64_t iPlace,
                                                  const boost::posix_time::ptime& from,
                                                  int iDays) const {
    // Puts the days in date order; of several entries for one date, emplace keeps the first. The
    // pointers lead into aSchedule and are used only during this call.
    std::map<boost::gregorian::date, const CDisplayDay*> mapDay;
    for (const CDisplayDay& day : aSchedule) {
        mapDay.emplace(day.dDate, &day);
    }
    const boost::gregorian::date dFrom = from.date();
    const boost::posix_time::time_duration tFrom = from.time_of_day();
    std::vector<CShownDay> aShown;
    // Days on which the place does not come up are passed over without counting towards iDays. An
    // iDays of 0 or less gives an empty result.
    for (auto it = mapDay.lower_bound(dFrom);
         it != mapDay.end() && static_cast<int>(aShown.size()) < iDays; ++it) {
        const CDisplayDay& day = *it->second;
        auto showing = WhenShown(day, iPlace);
        // Only the day of the starting moment is cut by the time; later days count from their
        // beginning.
        if (showing && day.dDate == dFrom) {
            showing = FirstFrom(day, *showing, tFrom);
        }
        if (showing) {
            aShown.push_back({day, *showing});
        }
    }
    return aShown;
}
