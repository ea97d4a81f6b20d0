#include "database/DateTimeText.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/date_parsing.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>
#include <boost/tokenizer.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <typeinfo>

namespace {

// The readings below are the date library's own (from_string, duration_from_string), with each
// number checked before it is converted: boost::lexical_cast to unsigned short multiplies in int
// before it looks at a character, so a field such as "\xff12345" overflows. Only a sign and digits
// can convert, so any other field throws here, with the exception the conversion would throw.
template <class Number> Number ReadNumber(const std::string& sField) {
    const std::size_t iFirstDigit = sField.find_first_of("+-") == 0 ? 1 : 0;
    if (sField.find_first_not_of("0123456789", iFirstDigit) != std::string::npos) {
        boost::throw_exception(boost::bad_lexical_cast(typeid(std::string), typeid(Number)));
    }
    return boost::lexical_cast<Number>(sField);
}

using Fields = boost::tokenizer<boost::char_separator<char>>;

// A number, or an English month name in any case, full or cut to three letters.
unsigned short ReadMonth(const std::string& sField) {
    if (sField.front() >= '0' && sField.front() <= '9') {
        return ReadNumber<unsigned short>(sField);
    }
    // Any other text gives 13, which the date refuses as out of range.
    return boost::date_time::month_str_to_ushort<boost::gregorian::greg_month>(sField);
}

// The digits at the places of the text, as a number; nothing unless every one is a digit. The
// forms the server writes itself are read so, without the fields' general reading, which is slow
// to take apart; what the general reading makes of them is the same.
std::optional<unsigned short> DigitsAt(const std::string& sText, std::size_t iFirst,
                                       std::size_t nDigits) {
    unsigned short iValue = 0;
    for (std::size_t i = iFirst; i < iFirst + nDigits; ++i) {
        if (sText[i] < '0' || sText[i] > '9') {
            return std::nullopt;
        }
        iValue = static_cast<unsigned short>(iValue * 10 + (sText[i] - '0'));
    }
    return iValue;
}

// The three numbers of a text in the server's own form: "YYYY-MM-DD" (nFirstDigits 4) or
// "HH:MM:SS" (2), with cSeparator between the fields; nothing for any other text.
std::optional<std::array<unsigned short, 3>>
ReadOwnForm(const std::string& sText, std::size_t nFirstDigits, char cSeparator) {
    if (sText.size() != nFirstDigits + 6 || sText[nFirstDigits] != cSeparator ||
        sText[nFirstDigits + 3] != cSeparator) {
        return std::nullopt;
    }
    const auto first = DigitsAt(sText, 0, nFirstDigits);
    const auto second = DigitsAt(sText, nFirstDigits + 1, 2);
    const auto third = DigitsAt(sText, nFirstDigits + 4, 2);
    if (!first || !second || !third) {
        return std::nullopt;
    }
    return std::array<unsigned short, 3>{*first, *second, *third};
}

void AppendTwoDigits(std::string& sText, unsigned iValue) {
    sText += static_cast<char>('0' + iValue / 10);
    sText += static_cast<char>('0' + iValue % 10);
}

} // namespace

boost::gregorian::date StringToDate(const std::string& sText) {
    unsigned short iYear = 0;
    unsigned short iMonth = 0;
    unsigned short iDay = 0;
    if (const auto ymd = ReadOwnForm(sText, 4, '-')) {
        iYear = (*ymd)[0];
        iMonth = (*ymd)[1];
        iDay = (*ymd)[2];
    } else {
        const Fields fields(sText, boost::char_separator<char>(",-. /"));
        auto field = fields.begin();
        if (field != fields.end()) {
            iYear = ReadNumber<unsigned short>(*field++);
        }
        if (field != fields.end()) {
            iMonth = ReadMonth(*field++);
        }
        if (field != fields.end()) {
            iDay = ReadNumber<unsigned short>(*field);
        }
    }
    // The day is checked first, then the month, then the year, so each text keeps its message.
    const boost::gregorian::greg_day day(iDay);
    const boost::gregorian::greg_month month(iMonth);
    const boost::gregorian::greg_year year(iYear);
    return boost::gregorian::date(year, month, day);
}

boost::posix_time::time_duration StringToTime(const std::string& sText) {
    using boost::posix_time::time_duration;
    int iHours = 0;
    unsigned short iMinutes = 0;
    unsigned short iSeconds = 0;
    std::int64_t iFraction = 0;
    bool bNegative = false;
    if (const auto hms = ReadOwnForm(sText, 2, ':')) {
        iHours = (*hms)[0];
        iMinutes = (*hms)[1];
        iSeconds = (*hms)[2];
    } else {
        // Only a leading '-' is a sign; every other one separates fields.
        bNegative = sText.at(0) == '-';
        const Fields fields(sText, boost::char_separator<char>("-:,."));
        auto field = fields.begin();
        if (field != fields.end()) {
            iHours = ReadNumber<int>(*field++);
        }
        if (field != fields.end()) {
            iMinutes = ReadNumber<unsigned short>(*field++);
        }
        if (field != fields.end()) {
            iSeconds = ReadNumber<unsigned short>(*field++);
        }
        if (field != fields.end()) {
            // Digits past the clock's resolution are cut off unread; fewer are scaled up to it.
            const int iPrecision = time_duration::num_fractional_digits();
            const int iDigits = static_cast<int>(field->size());
            iFraction = ReadNumber<std::int64_t>(field->substr(0, iPrecision));
            for (int i = iDigits; i < iPrecision; ++i) {
                iFraction *= 10;
            }
        }
    }
    const time_duration tValue(iHours, iMinutes, iSeconds, iFraction);
    return bNegative ? -tValue : tValue;
}

std::string DateToString(const boost::gregorian::date& dValue) {
    if (dValue.is_special()) {
        // Only the date library knows the names of its special values.
        return boost::gregorian::to_iso_extended_string(dValue);
    }
    // The library's ISO form, written without a stream as the schedule writer needs it for every
    // row: the year has four digits in the range of its dates.
    const boost::gregorian::date::ymd_type ymd = dValue.year_month_day();
    std::string sText;
    sText.reserve(10);
    AppendTwoDigits(sText, ymd.year / 100);
    AppendTwoDigits(sText, ymd.year % 100);
    sText += '-';
    AppendTwoDigits(sText, ymd.month);
    sText += '-';
    AppendTwoDigits(sText, ymd.day);
    return sText;
}

std::string TimeToString(const boost::posix_time::time_duration& tValue) {
    using boost::posix_time::time_duration;
    if (tValue.is_special()) {
        // Only the date library knows the names of its special values.
        return boost::posix_time::to_simple_string(tValue);
    }
    // The date library's default duration form, written without a stream since the schedule
    // writer calls this twice a row: sign only when negative, hours unwrapped in two digits or
    // more, the fraction only when there is one, in all the digits of the resolution.
    const std::int64_t iTicks = tValue.ticks();
    const std::uint64_t nTicks =
        iTicks < 0 ? 0 - static_cast<std::uint64_t>(iTicks) : static_cast<std::uint64_t>(iTicks);
    const auto nPerSecond = static_cast<std::uint64_t>(time_duration::ticks_per_second());
    const std::uint64_t nSeconds = nTicks / nPerSecond;
    const std::uint64_t nFraction = nTicks % nPerSecond;
    std::array<char, 64> text{};
    int iLength =
        std::snprintf(text.data(), text.size(), "%s%02llu:%02llu:%02llu", iTicks < 0 ? "-" : "",
                      static_cast<unsigned long long>(nSeconds / 3600),
                      static_cast<unsigned long long>(nSeconds / 60 % 60),
                      static_cast<unsigned long long>(nSeconds % 60));
    if (nFraction != 0) {
        iLength +=
            std::snprintf(text.data() + iLength, text.size() - static_cast<std::size_t>(iLength),
                          ".%0*llu", static_cast<int>(time_duration::num_fractional_digits()),
                          static_cast<unsigned long long>(nFraction));
    }
    return std::string(text.data(), static_cast<std::size_t>(iLength));
}

boost::gregorian::date GetToday() {
    return boost::posix_time::second_clock::local_time().date();
}

boost::gregorian::date AddDays(const boost::gregorian::date& dValue, int iDays) {
    return dValue + boost::gregorian::date_duration(iDays);
}

boost::posix_time::ptime LocalTimeOf(std::chrono::system_clock::time_point moment) {
    return boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(
        boost::posix_time::from_time_t(std::chrono::system_clock::to_time_t(moment)));
}
