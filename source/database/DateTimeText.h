#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <string>

// Calendar dates and times of day as the databases hold them: YYYY-MM-DD and HH:MM:SS, with a
// six-digit fraction only when there is one. A time of day is a signed span since midnight and is
// not limited to 24 hours.

// Reads "2014-09-29", "2014/9/5", "2014 Sep 5", "2014-September-05", "2014-09-29 10:00:00" (the
// rest after the day is ignored). Throws the date library's exception on text it cannot read.
boost::gregorian::date StringToDate(const std::string& sText);

// Reads "9", "9:5", "09:00:00", "09:00:00.1234567" (cut to microseconds), "-0:30". Throws on
// text it cannot read, also on empty text.
boost::posix_time::time_duration StringToTime(const std::string& sText);

std::string DateToString(const boost::gregorian::date& dValue);
std::string TimeToString(const boost::posix_time::time_duration& tValue);

// Today's date on the local clock.
boost::gregorian::date GetToday();

// The local date and time of day of the moment, to the second.
boost::posix_time::ptime LocalTimeOf(std::chrono::system_clock::time_point moment);

boost::gregorian::date AddDays(const boost::gregorian::date& dValue, int iDays);
