/*
 * Turns the result of a name search into text for people and into JSON for programs. Each small
 * text function gives one cell; FindTable sets these cells into a table and puts the summary below
 * it, while FindJson joins its object from strings. No state is kept between calls. The names and
 * numbers in the table pass through Shown, so a control character in one cannot break its row,
 * whereas the JSON is built from the raw text and leaves quoting to JsonString.
 */
#include "operators/FindReport.h"

#include "database/DateTimeText.h"
#include "log/ControlCharacters.h"
#include "operators/JsonText.h"
#include "operators/NameFinder.h"
#include "operators/TextTable.h"

#include <boost/format.hpp>

#include <iterator>

namespace {

std::string Shown(std::string_view sText) {
    return EscapeControlCharacters(sText);
}

// Both optional times are tested before they are dereferenced; an absent one becomes a bare null,
// without quotes.
std::string JsonShown(const CShownDay& shown) {
    return "{\"date\": " + JsonString(DateToString(shown.day.dDate)) + ", \"time\": " +
           (shown.showing.tAt ? JsonString(TimeToString(*shown.showing.tAt)) : "null") +
           ", \"every\": " +
           (shown.showing.tEvery ? JsonString(TimeToString(*shown.showing.tEvery)) : "null") +
           ", \"time_begin\": " + JsonString(TimeToString(shown.day.tBegin)) +
           ", \"time_end\": " + JsonString(TimeToString(shown.day.tEnd)) + "}";
}

std::string JsonFound(const CFoundName& found) {
    std::string sShown;
    for (const CShownDay& shown : found.aShown) {
        sShown += (sShown.empty() ? "" : ", ") + JsonShown(shown);
    }
    return "{\"conflict\": " + JsonString(found.sConflict) +
           ", \"database\": " + JsonString(found.sDatabaseFile) +
           ", \"id\": " + JsonString(found.sId) + ", \"name\": " + JsonString(found.sName) +
           ", \"service_number\": " + JsonString(found.sServiceNumber) +
           ", \"place\": " + JsonNumber(found.iPlace) +
           ", \"poppy\": " + (found.bPoppy ? "true" : "false") + ", \"shown\": [" + sShown + "]}";
}

} // namespace

std::string ServiceNumberText(const CFoundName& found) {
    return found.sServiceNumber.empty() ? "-" : Shown(found.sServiceNumber);
}

std::string PlaceText(const CFoundName& found) {
    return found.iPlace ? "#" + std::to_string(*found.iPlace) : "-";
}

std::string PoppyText(const CFoundName& found) {
    return found.bPoppy ? "yes" : "no";
}

std::string ShownDaysText(const CFoundName& found) {
    // The place is tested first, so a person without one reads "not on the wall" even though
    // aShown may be empty as well.
    if (!found.iPlace) {
        return "not on the wall";
    }
    if (found.aShown.empty()) {
        return "not within the schedule";
    }
    std::string sDays;
    for (const CShownDay& shown : found.aShown) {
        sDays += (sDays.empty() ? "" : "; ") + DateToString(shown.day.dDate) + " ";
        // Without tAt only the hours of the day can be given. tEvery is looked at only once tAt is
        // known, so a day with tEvery alone still reads as its hours.
        if (!shown.showing.tAt) {
            sDays += TimeToString(shown.day.tBegin) + " to " + TimeToString(shown.day.tEnd);
        } else if (!shown.showing.tEvery) {
            sDays += TimeToString(*shown.showing.tAt);
        } else {
            sDays += TimeToString(*shown.showing.tAt) + " and every " +
                     TimeToString(*shown.showing.tEvery);
        }
    }
    return sDays;
}

std::string SearchSummary(const CNameSearch& search) {
    if (search.aFound.empty()) {
        return "Nobody on the walls matches \"" + Shown(search.sText) + "\".";
    }
    // iMore counts the matches beyond those listed: at 3 the line starts "3 more matched". At 0
    // the empty text tells FindTable to add no line.
    if (search.iMore == 0) {
        return {};
    }
    return (boost::format("%1% more matched; only the first %2% are listed.") % search.iMore %
            kMostNamesFound)
        .str();
}

std::string FindTable(const CNameSearch& search) {
    std::string sText;
    // When nobody was found there is no table, not even its headings, and the summary stands
    // alone.
    if (!search.aFound.empty()) {
        CTextTable table({std::begin(kFoundNameColumns), std::end(kFoundNameColumns)});
        for (const CFoundName& found : search.aFound) {
            table.Add({Shown(found.sConflict), Shown(found.sName), ServiceNumberText(found),
                       PlaceText(found), PoppyText(found), ShownDaysText(found)});
        }
        sText = table.Text();
    }
    const std::string sSummary = SearchSummary(search);
    return sSummary.empty() ? sText : sText + sSummary + "\n";
}

std::string FindJson(const CNameSearch& search) {
    std::string sJson = "{\"text\": " + JsonString(search.sText) + ",\n \"found\": [";
    for (std::size_t i = 0; i < search.aFound.size(); ++i) {
        // The spaces after the line feed set each further person under the first one, just behind
        // the opening bracket.
        sJson += (i == 0 ? "" : ",\n           ") + JsonFound(search.aFound[i]);
    }
    return sJson + "],\n \"more\": " + std::to_string(search.iMore) + "}\n";
}
