#include "database/DateTimeText.h"

#include <gtest/gtest.h>

#include <QDate>

#include <exception>

namespace {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::milliseconds;
using boost::posix_time::minutes;
using boost::posix_time::time_duration;

// The message of Boost's bad_lexical_cast, expected wherever a text is refused as not being a
// number.
constexpr const char* kBadNumber = "bad lexical cast: source type value could not be interpreted "
                                   "as target";

// The text the conversion writes back, or the text of the exception it threw.
template <class Convert> std::string Outcome(Convert convert) {
    try {
        return convert();
    } catch (const std::exception& e) {
        // The prefix keeps an exception's message from passing for converted text; Throws has to
        // use the same one.
        return std::string("throws: ") + e.what();
    }
}

std::string Throws(const std::string& sWhat) {
    return "throws: " + sWhat;
}

TEST(DateTimeTextTest, DatesAreReadInEveryFormTheDatabasesMayHoldAndWrittenAsIsoText) {
    struct Case {
        const char* sText;
        std::string sOutcome;
    };
    const Case cases[] = {
        {"2014-09-29", "2014-09-29"},
        {"2015-01-05", "2015-01-05"},
        {"2014-9-5", "2014-09-05"},
        {"2014/09/05", "2014-09-05"},
        {"2014.09.05", "2014-09-05"},
        {"2014,09,05", "2014-09-05"},
        {"2014 Sep 5", "2014-09-05"},
        {"2014-September-05", "2014-09-05"},
        {"2014-SEP-05", "2014-09-05"},
        {"2014--09//05", "2014-09-05"},
        {"2014-09-29 10:00:00", "2014-09-29"},
        {"2016-02-29", "2016-02-29"},
        {"1400-01-01", "1400-01-01"},
        {"9999-12-31", "9999-12-31"},
        {"20140905", Throws(kBadNumber)},
        {"2014-09-05x", Throws(kBadNumber)},
        {"29/09/2014", Throws("Day of month value is out of range 1..31")},
        {"2014-02-30", Throws("Day of month is not valid for year")},
        {"2015-02-29", Throws("Day of month is not valid for year")},
        {"2014-09", Throws("Day of month value is out of range 1..31")},
        {"", Throws("Day of month value is out of range 1..31")},
        {"2014-13-01", Throws("Month number is out of range 1..12")},
        {"2014-Foo-05", Throws("Month number is out of range 1..12")},
        {"1399-12-31", Throws("Year is out of valid range: 1400..9999")},
        // The server's own form, read apart from the others, refuses the same values.
        {"2014-00-05", Throws("Month number is out of range 1..12")},
        {"2014-09-00", Throws("Day of month value is out of range 1..31")},
        {"0000-01-01", Throws("Year is out of valid range: 1400..9999")},
        {"2014-09-3x", Throws(kBadNumber)},
        {"+014-09-05", Throws("Year is out of valid range: 1400..9999")},
        // A field with a byte below '0' and five digits after it overflows the date library's
        // number conversion unless it is refused first.
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
         "24910-2-49",
         Throws(kBadNumber)},
        {"2014-09-\r12345", Throws(kBadNumber)},
        {"1+00000-09-05", Throws(kBadNumber)},
        {"2014-0\xFF"
         "12345-05",
         Throws(kBadNumber)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sText);
        EXPECT_EQ(Outcome([&] { return DateToString(StringToDate(testCase.sText)); }),
                  testCase.sOutcome);
    }
}

TEST(DateTimeTextTest, TimesOfDayAreReadInEveryFormTheDatabasesMayHoldAndWrittenAsHhMmSs) {
    struct Case {
        const char* sText;
        std::string sOutcome;
    };
    const Case cases[] = {
        {"09:00:00", "09:00:00"},
        {"9", "09:00:00"},
        {"9:00", "09:00:00"},
        {"9:5", "09:05:00"},
        {"9.5", "09:05:00"},
        {"17:30", "17:30:00"},
        {"09:75", "10:15:00"},
        {"25", "25:00:00"},
        {"100:00:00", "100:00:00"},
        {"09:00:00.5", "09:00:00.500000"},
        {"09:00:00,05", "09:00:00.050000"},
        {"09:00:00.1234567", "09:00:00.123456"},
        {"1:2:3:4:5", "01:02:03.400000"},
        {"-0:30", "-00:30:00"},
        {"-1:30", "-01:30:00"},
        {"23:59:60", "24:00:00"},
        {"-9:00:00", "-09:00:00"},
        {"09:7x:00", Throws(kBadNumber)},
        {"abc", Throws(kBadNumber)},
        {"9:x", Throws(kBadNumber)},
        {"9h", Throws(kBadNumber)},
        {"0:\r00010", Throws(kBadNumber)},
        {"9:00:\xFF"
         "12345",
         Throws(kBadNumber)},
        // Empty text has no first character to look at for the sign.
        {"", Throws("basic_string::at: __n (which is 0) >= this->size() (which is 0)")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sText);
        EXPECT_EQ(Outcome([&] { return TimeToString(StringToTime(testCase.sText)); }),
                  testCase.sOutcome);
    }
}

TEST(DateTimeTextTest, WrittenValuesReadBackUnchanged) {
    const date dates[] = {date(2014, 9, 29), date(2015, 1, 5), date(1400, 1, 1),
                          date(9999, 12, 31)};
    for (const auto& dValue : dates) {
        SCOPED_TRACE(DateToString(dValue));
        EXPECT_EQ(StringToDate(DateToString(dValue)), dValue);
    }
    struct Case {
        time_duration tValue;
        const char* sText;
    };
    const Case cases[] = {
        {hours(9), "09:00:00"},
        {hours(17) + minutes(30), "17:30:00"},
        {hours(9) + milliseconds(500), "09:00:00.500000"},
        {hours(25), "25:00:00"},
        {-minutes(90), "-01:30:00"},
        {-(minutes(30) + boost::posix_time::microseconds(1)), "-00:30:00.000001"},
        {time_duration(0, 0, 0), "00:00:00"},
        {hours(123456) + boost::posix_time::seconds(59), "123456:00:59"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sText);
        EXPECT_EQ(TimeToString(testCase.tValue), testCase.sText);
        EXPECT_EQ(StringToTime(TimeToString(testCase.tValue)), testCase.tValue);
    }
    // The date library's own names for its special values.
    EXPECT_EQ(TimeToString(time_duration(boost::date_time::not_a_date_time)), "not-a-date-time");
    EXPECT_EQ(TimeToString(time_duration(boost::date_time::pos_infin)), "+infinity");
    EXPECT_EQ(DateToString(date(boost::date_time::not_a_date_time)), "not-a-date-time");
    EXPECT_EQ(DateToString(date(boost::date_time::neg_infin)), "-infinity");
}

TEST(DateTimeTextTest, AddDaysCrossesMonthAndYearEnds) {
    struct Case {
        date dFrom;
        int iDays;
        const char* sTo;
    };
    // From 2014-09-29, 365 days lead to the same day in 2015, so 366 give the 30th. One day after
    // 28 February is the 29th in 2016, a leap year, and 1 March in 2015.
    const Case cases[] = {
        {date(2014, 9, 29), 366, "2015-09-30"}, {date(2014, 9, 29), 0, "2014-09-29"},
        {date(2015, 1, 1), -1, "2014-12-31"},   {date(2016, 2, 28), 1, "2016-02-29"},
        {date(2015, 2, 28), 1, "2015-03-01"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sTo);
        EXPECT_EQ(DateToString(AddDays(testCase.dFrom, testCase.iDays)), testCase.sTo);
    }
}

TEST(DateTimeTextTest, TodayIsTheLocalDate) {
    // Qt reads the local calendar independently of the code under test; a date taken in UTC would
    // differ for part of the day wherever local time isn't UTC.
    const QDate before = QDate::currentDate();
    const std::string sToday = DateToString(GetToday());
    const QDate after = QDate::currentDate();
    // A midnight between the two readings is allowed for.
    EXPECT_TRUE(sToday == before.toString(Qt::ISODate).toStdString() ||
                sToday == after.toString(Qt::ISODate).toStdString())
        << sToday;
}

} // namespace
