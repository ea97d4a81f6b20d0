#include "DateTimeText.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

boost::gregorian::date StringToDate(const std::string& sText) {
    return boost::gregorian::from_string(sText);
}

boost::posix_time::time_duration StringToTime(const std::string& sText) {
    return boost::posix_time::duration_from_string(sText);
}

std::string DateToString(const boost::gregorian::date& dValue) {
    return boost::gregorian::to_iso_extended_string(dValue);
}

std::string TimeToString(const boost::posix_time::time_duration& tValue) {
    // The facet's default duration form is the one the databases hold: sign only when negative,
    // unwrapped hours, fraction only when there is one. Built once; the schedule writer calls
    // this twice a row.
    static const std::locale timeLocale(std::locale::classic(),
                                        new boost::posix_time::time_facet());
    std::ostringstream text;
    text.imbue(timeLocale);
    text << tValue;
    return text.str();
}

boost::gregorian::date GetToday() {
    return boost::posix_time::second_clock::local_time().date();
}

boost::gregorian::date AddDays(const boost::gregorian::date& dValue, int iDays) {
    return dValue + boost::gregorian::date_duration(iDays);
}
