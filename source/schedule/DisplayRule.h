#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <optional>
#include <vector>

// One row of a roll database's schedule: the day, the wall place its display starts at and its
// time window.
struct CDisplayDay {
    boost::gregorian::date dDate;
    std::int64_t iStartDisplayIndex = 1;
    boost::posix_time::time_duration tBegin;
    boost::posix_time::time_duration tEnd;
};

// When a place comes up on a day: at a time of day, and again after every round of the wall while
// the window lasts; or, where the display's pace is not known, somewhere within the day's window.
struct CShowing {
    std::optional<boost::posix_time::time_duration> tAt;
    std::optional<boost::posix_time::time_duration> tEvery; // empty when it comes up only once
};

struct CShownDay {
    CDisplayDay day;
    CShowing showing;
};

// Which places of a wall a display day shows, and when: the one place where this is worked out.
//
// Places count from 1, as the wall's display_index does; start_display_index counts the same way
// (the schedule maker writes its rotation position plus one), so the person at the start place is
// the day's first name. With a time per name of d > 0 ms, the display shows the start place s,
// then s + 1, ... round the end of the wall W to place 1, one every d from the window's begin b
// while the time is before its end e: place p comes up at b + ((p - s) mod W) * d when that is
// before e, and again every W * d while that is before e. With no time
// per name (0, less, or none stored), a day shows names_per_day_increment places from s, the whole
// wall when that is 0 or less, and gives no time.
//
// What the data may hold besides: a start outside 1..W (a wall that shrank since the schedule
// was made, or a negative increment) is taken round the wall as the display wraps it; a place
// outside 1..W, a wall of no places and a window that ends at or before it begins show nothing.
class CDisplayRule {
public:
    CDisplayRule(std::int64_t iWallSize, std::int64_t iNamesPerDayIncrement,
                 std::int64_t iNameTimeDeltaMilliseconds);

    // When the day shows the place first; empty when it does not.
    std::optional<CShowing> WhenShown(const CDisplayDay& day, std::int64_t iPlace) const;

    // The place the day starts at, in 1..W; 0 for a wall of no places.
    std::int64_t StartPlace(const CDisplayDay& day) const;

    // How many different places the day shows, from its start place on: at most the wall.
    std::int64_t PlacesShown(const CDisplayDay& day) const;

    // The first iDays days of the schedule on which the place is shown, in date order, from the
    // moment on: a day before it is left out, and on the moment's day the first showing at or
    // after it counts (the day is left out when there is none, or its window ended).
    // The schedule's rows may come in any order; of several rows for a date the first counts.
    std::vector<CShownDay> NextShowings(const std::vector<CDisplayDay>& aSchedule,
                                        std::int64_t iPlace, const boost::posix_time::ptime& from,
                                        int iDays) const;

private:
    // The showing on the day at or after the time of day; empty when none is left.
    static std::optional<CShowing> FirstFrom(const CDisplayDay& day, CShowing showing,
                                             const boost::posix_time::time_duration& tFrom);
    // The number of names the window has room for with a time per name; empty without one.
    std::optional<std::int64_t> Slots(const CDisplayDay& day) const;

    std::int64_t m_iWallSize;
    std::int64_t m_iNamesPerDayIncrement;
    std::int64_t m_iNameTimeDeltaMilliseconds;
};
