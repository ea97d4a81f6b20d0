/*
 * Checks when a place on the wall comes up during a day, how many places a day shows, and which
 * coming days bring a given place. The first two tests give CDisplayRule days made by hand. The
 * last one takes its days from a database that CScheduleMaker filled, so the rule meets rows as
 * they are really stored. Showings are compared as text, with one form for a point in time and
 * another for a whole window.
 */
#include "schedule/DisplayRule.h"
#include "DatabaseFolder.h"
#include "SqlFixture.h"
#include "database/Database.h"
#include "database/DateTimeText.h"
#include "schedule/ScheduleMaker.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/date_time/posix_time/time_parsers.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using boost::posix_time::time_duration;

// The date is the same throughout because the tests that use this helper depend only on the start
// index and the window. The default window is 8 hours or 28800 seconds, room for 7200 names of
// four seconds.
CDisplayDay Day(std::int64_t iStart, const char* sBegin = "09:00", const char* sEnd = "17:00") {
    return {boost::gregorian::date(2014, 9, 29), iStart, StringToTime(sBegin), StringToTime(sEnd)};
}

// A wall of W places, names_per_day_increment and name_time_delta_millisecond.
struct SRule {
    std::int64_t iWallSize;
    std::int64_t iIncrement;
    std::int64_t iDeltaMilliseconds;

    CDisplayRule Make() const { return CDisplayRule(iWallSize, iIncrement, iDeltaMilliseconds); }
};

// "09:00:16", "09:00:16 every 00:06:40", "within the window" or "not shown".
std::string Shown(const std::optional<CShowing>& showing) {
    if (!showing) {
        return "not shown";
    }
    // Without a time per name there is no order within the day, so a shown place has no time of
    // its own, only the window.
    if (!showing->tAt) {
        return "within the window";
    }
    // The interval is there only when the place comes up at least once more before the window
    // ends.
    return TimeToString(*showing->tAt) +
           (showing->tEvery ? " every " + TimeToString(*showing->tEvery) : "");
}

// Places and start indexes both count from 1 here, as the schedule maker writes them (its
// position plus one) and the wall rebuild numbers display_index: the person at the start place is
// the day's first name, p - s names come up before a later place, W - (s - p) before an earlier
// one.
TEST(DisplayRuleTest, APlaceComesUpOneTimePerNameAfterTheStartRoundTheWallWhileTheWindowLasts) {
    // Sums and products with this number leave the 64-bit range, so the cases that use it hold
    // only if the rule keeps its arithmetic within it. A round of the largest wall is far longer
    // than the window, so its start place comes up once, without an interval.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* sName;
        // With a positive time per name the increment plays no part in these cases. Without one it
        // decides alone: from start 71 an increment of 30 shows the places 71 to 100 for the whole
        // window, and place 1 is left out. An increment of 0, or one larger than the wall, shows
        // the whole wall.
        SRule rule;
        // A start index outside the wall is counted round it, as the remainder of s - 1 by W,
        // never negative, plus 1. On a wall of 100 the start 171 gives 70 + 1 = 71, 0 gives 99 + 1
        // = 100 and -29 gives 70 + 1 = 71.
        CDisplayDay day;
        // Unlike the start, the place is not counted round the wall: 0 and 101 are not shown on a
        // wall of 100.
        std::int64_t iPlace;
        const char* sExpected;
    };
    // A showing counts only if it begins before the window ends. At one minute a name from 09:00,
    // place 100 is 99 minutes in, at 10:39, and comes again a round of 100 minutes later, at
    // 12:19. A window until 12:20 has both. One until 12:19 ends just as the second would begin,
    // so only 10:39 is left and no interval is given.
    const Case cases[] = {
        {"the start place opens the day, and every round of 100 x 4 s",
         {100, 30, 4000},
         Day(71),
         71,
         "09:00:00 every 00:06:40"},
        {"four places after the start: 4 x 4 s",
         {100, 30, 4000},
         Day(71),
         75,
         "09:00:16 every 00:06:40"},
        {"round the end of the wall: 100 - 71 + 2 = 31 ahead, 124 s",
         {100, 30, 4000},
         Day(71),
         2,
         "09:02:04 every 00:06:40"},
        {"the place before the start comes last: 99 ahead, 396 s",
         {100, 30, 4000},
         Day(71),
         70,
         "09:06:36 every 00:06:40"},
        {"a half-hour window has room for 30 one-minute names: the 30th",
         {100, 30, 60000},
         Day(1, "09:00", "09:30"),
         30,
         "09:29:00"},
        {"a window too short to reach the place: it would come at the end",
         {100, 30, 60000},
         Day(1, "09:00", "09:30"),
         31,
         "not shown"},
        {"a special day's window 10:00 to 14:00: 239 minutes in",
         {300, 30, 60000},
         Day(1, "10:00", "14:00"),
         240,
         "13:59:00"},
        {"a special day's window ends before place 241 comes",
         {300, 30, 60000},
         Day(1, "10:00", "14:00"),
         241,
         "not shown"},
        {"the standard window reaches place 241", {300, 30, 60000}, Day(1), 241, "13:00:00"},
        {"a time per name in part seconds",
         {100, 30, 1500},
         Day(1),
         2,
         "09:00:01.500000 every 00:02:30"},
        {"200 one-minute names go round a wall of 100 twice: the last comes at 10:39 and 12:19",
         {100, 30, 60000},
         Day(1, "09:00", "12:20"),
         100,
         "10:39:00 every 01:40:00"},
        {"199 one-minute names: the second round ends before the last place",
         {100, 30, 60000},
         Day(1, "09:00", "12:19"),
         100,
         "10:39:00"},
        {"no time per name: the increment's 30 places from the start, the last",
         {100, 30, 0},
         Day(71),
         100,
         "within the window"},
        {"no time per name: the place after the increment's 30",
         {100, 30, 0},
         Day(71),
         1,
         "not shown"},
        {"no time per name and no increment: the whole wall",
         {100, 0, 0},
         Day(71),
         70,
         "within the window"},
        {"a negative time per name counts as none",
         {100, 30, -5},
         Day(71),
         71,
         "within the window"},
        {"an increment beyond the wall shows the whole wall",
         {100, 500, 0},
         Day(71),
         70,
         "within the window"},
        {"a wall of one name", {1, 30, 4000}, Day(1), 1, "09:00:00 every 00:00:04"},
        {"a wall of one name whose stored start is beyond it",
         {1, 30, 4000},
         Day(5),
         1,
         "09:00:00 every 00:00:04"},
        {"a wall of one name has no second place", {1, 30, 4000}, Day(1), 2, "not shown"},
        {"a wall of no places", {0, 30, 4000}, Day(1), 1, "not shown"},
        {"a place beyond the wall", {100, 30, 4000}, Day(1), 101, "not shown"},
        {"place 0", {100, 30, 4000}, Day(1), 0, "not shown"},
        {"a start beyond a wall that shrank counts round it: 171 is 71",
         {100, 30, 4000},
         Day(171),
         71,
         "09:00:00 every 00:06:40"},
        {"a start of 0 is the last place", {100, 30, 4000}, Day(0), 100, "09:00:00 every 00:06:40"},
        {"a negative start counts back from the end: -29 is 71",
         {100, 30, 4000},
         Day(-29),
         71,
         "09:00:00 every 00:06:40"},
        {"a window that ends as it begins",
         {100, 30, 4000},
         Day(1, "17:00", "17:00"),
         1,
         "not shown"},
        {"a window that ends before it begins",
         {100, 30, 4000},
         Day(1, "17:00", "09:00"),
         1,
         "not shown"},
        {"a window that ends before it begins, without a time per name",
         {100, 30, 0},
         Day(1, "17:00", "09:00"),
         1,
         "not shown"},
        {"a time per name longer than the window: the first place only",
         {100, 30, 36000000},
         Day(1),
         1,
         "09:00:00"},
        {"a time per name longer than the window: no second place",
         {100, 30, 36000000},
         Day(1),
         2,
         "not shown"},
        {"the largest time per name", {100, 30, kHuge}, Day(1), 2, "not shown"},
        {"the largest wall and start", {kHuge, 30, 4000}, Day(kHuge), kHuge, "09:00:00"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        EXPECT_EQ(Shown(testCase.rule.Make().WhenShown(testCase.day, testCase.iPlace)),
                  testCase.sExpected);
    }
}

TEST(DisplayRuleTest, ADayShowsAsManyPlacesAsItsWindowHasRoomForAtMostTheWall) {
    struct Case {
        const char* sName;
        SRule rule;
        CDisplayDay day;
        // The start index brought into the range from 1 to the size of the wall, so 171 becomes
        // 71. A wall of no places has no such range, and the answer is 0.
        std::int64_t iStartPlace;
        // The window divided by the time per name, rounded up and held to the size of the wall.
        // Eight hours of four seconds have room for 7200 names but the wall has 100 places; ten
        // seconds of seven give 2, with names beginning at 0 and at 7 seconds.
        std::int64_t iPlacesShown;
    };
    const Case cases[] = {
        {"eight hours of four seconds go round a wall of 100", {100, 30, 4000}, Day(71), 71, 100},
        {"half an hour of one minute", {100, 30, 60000}, Day(1, "09:00", "09:30"), 1, 30},
        {"ten seconds of seven: the second name starts before the end",
         {100, 30, 7000},
         Day(1, "09:00:00", "09:00:10"),
         1,
         2},
        {"no time per name: the increment", {100, 30, 0}, Day(171), 71, 30},
        {"no time per name and no increment: the wall", {100, 0, 0}, Day(1), 1, 100},
        {"an empty window", {100, 30, 0}, Day(1, "17:00", "17:00"), 1, 0},
        {"a wall of no places", {0, 30, 4000}, Day(5), 0, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CDisplayRule rule = testCase.rule.Make();
        EXPECT_EQ(rule.StartPlace(testCase.day), testCase.iStartPlace);
        EXPECT_EQ(rule.PlacesShown(testCase.day), testCase.iPlacesShown);
    }
}

// The schedule maker's rows for a wall of 100 with an increment of 30 from 2014-09-27 on, with no
// schedule stored before: a holiday on 2014-09-28 and a special day on 2014-09-30 from 10:00 to
// 14:00. The days start at 1, (holiday), 31, 61, 91, 21, 51, 81, 11, 41, 71, ...
class DisplayRuleScheduleTest : public testing::Test {
protected:
    static constexpr const char* kRoll = "korvel_ww1.sl3";

    // The order matters. The standard window, the holiday, the special day, the names and the
    // increment must be stored before the schedule maker is constructed, because its construction
    // writes the rows that are read back right after it.
    DisplayRuleScheduleTest() {
        RunSql(m_folder.MetadataPath(),
               "insert into config values ('9:00', '17:00');"
               "insert into holidays (name, value) values ('Remembrance', '2014-09-28');"
               "insert into special_day (name, value, time_begin, time_end) "
               "values ('Open day', '2014-09-30', '10:00', '14:00');");
        m_folder.AddConflict(kRoll);
        m_folder.FillWall(kRoll, 100);
        RunSql(m_folder.RollPath(kRoll), "update config set names_per_day_increment = 30;");
        // A fixed day in place of the clock keeps the rows the same whenever the test runs. The
        // 366 days from here on end with 2015-09-27, which is why one case below starts on the
        // 28th and finds nothing.
        const auto dToday = boost::gregorian::date(2014, 9, 27);
        CScheduleMaker(std::make_shared<CDatabase>("/usr/bin/sqlite3", m_folder.Path()), 366,
                       [dToday] { return dToday; });
        for (const std::string& sRow :
             SelectTexts(m_folder.RollPath(kRoll),
                         "select display_date || '|' || time_begin || '|' || time_end || '|' || "
                         "start_display_index from schedule")) {
            std::vector<std::string> asField;
            boost::algorithm::split(asField, sRow, [](char c) { return c == '|'; });
            // The query gives the start index last, but CDisplayDay takes it second, after the
            // date, so the fields are not used in the order they were read.
            m_aSchedule.push_back({StringToDate(asField[0]), std::stoll(asField[3]),
                                   StringToTime(asField[1]), StringToTime(asField[2])});
        }
    }

    CDatabaseFolder m_folder;
    std::vector<CDisplayDay> m_aSchedule;
};

TEST_F(DisplayRuleScheduleTest, TheNextDaysSkipHolidaysTakeSpecialWindowsAndLeaveOutWhatIsOver) {
    using boost::posix_time::time_from_string;
    struct Case {
        const char* sName;
        std::int64_t iDeltaMilliseconds;
        // Days that do not show this place are passed over and do not use up the number of days
        // asked for: place 75 is found on the first, second and third fitting days, a week apart
        // in all.
        std::int64_t iPlace;
        // The moment from which showings count. One that begins exactly then is included, and an
        // earlier one on the same day gives way to the next round, if that still begins within the
        // window.
        const char* sFrom;
        // The largest number of days to return. Fewer come back when the stored schedule ends
        // first, and none for a place the wall does not have.
        int iDays;
        std::vector<std::string> asExpected;
    };
    // For the first case, the 29th starts at place 31, so place 1 is 70 names ahead: 70 x 4 s =
    // 280 s, or 09:04:40. The 30th starts at 61, which leaves 40 names or 160 s after its opening
    // at 10:00, so 10:02:40. From 16:59 on the 27th, the next round would be the 72nd, 72 x 400 s
    // = 28800 s after 09:00, exactly the end of the window, and the search moves on to the 29th.
    const Case cases[] = {
        {"place 1 every day, four seconds a name: (1 - s) mod 100 ahead; the holiday has no "
         "display, the special day opens at 10:00",
         4000,
         1,
         "2014-09-27 00:00:00",
         3,
         {"2014-09-27 09:00:00", "2014-09-29 09:04:40", "2014-09-30 10:02:40"}},
        {"from 09:05 the next round of the wall, 400 s on, brings it at 09:06:40",
         4000,
         1,
         "2014-09-27 09:05:00",
         2,
         {"2014-09-27 09:06:40", "2014-09-29 09:04:40"}},
        {"from 16:59 the next round would come at 17:00, as the window ends",
         4000,
         1,
         "2014-09-27 16:59:00",
         1,
         {"2014-09-29 09:04:40"}},
        {"one minute a name: rounds of 100 minutes from 09:00; after 15:40, the last that fits, "
         "place 1 comes next on the 29th 70 minutes in",
         60000,
         1,
         "2014-09-27 15:41:00",
         1,
         {"2014-09-29 10:10:00"}},
        {"at 09:00 sharp it is not", 4000, 1, "2014-09-27 09:00:00", 1, {"2014-09-27 09:00:00"}},
        {"no time per name: place 75 within the 30 places from 61, 51 and 71",
         0,
         75,
         "2014-09-27 00:00:00",
         3,
         {"2014-09-30 10:00:00-14:00:00", "2014-10-03 09:00:00-17:00:00",
          "2014-10-07 09:00:00-17:00:00"}},
        {"no time per name: the day counts until its window ends",
         0,
         10,
         "2014-09-27 16:59:59",
         1,
         {"2014-09-27 09:00:00-17:00:00"}},
        {"no time per name: a window that ended is over",
         0,
         10,
         "2014-09-27 17:00:00",
         1,
         {"2014-10-01 09:00:00-17:00:00"}},
        {"the day after the last stored day", 4000, 1, "2015-09-28 00:00:00", 3, {}},
        {"a place beyond the wall", 4000, 101, "2014-09-27 00:00:00", 3, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // The 100 places and the increment of 30 must match what the fixture stored, or the start
        // indexes in the rows would not fit the rule.
        const CDisplayRule rule(100, 30, testCase.iDeltaMilliseconds);
        std::vector<std::string> asShown;
        for (const CShownDay& shown : rule.NextShowings(
                 m_aSchedule, testCase.iPlace, time_from_string(testCase.sFrom), testCase.iDays)) {
            // A showing without a time is written as its day's window, so the text also shows
            // whether the special day kept its own hours.
            asShown.push_back(DateToString(shown.day.dDate) + " " +
                              (shown.showing.tAt ? TimeToString(*shown.showing.tAt)
                                                 : TimeToString(shown.day.tBegin) + "-" +
                                                       TimeToString(shown.day.tEnd)));
        }
        EXPECT_EQ(asShown, testCase.asExpected);
    }
}

} // namespace
