#pragma once

#include <string>

struct CFoundName;
struct CNameSearch;

// How a search for a name reads, the same in the terminal and in the window.

// The columns of each person found.
constexpr const char* kFoundNameColumns[] = {"Conflict", "Name",  "Service number",
                                             "Place",    "Poppy", "Shown next"};

// The service number, or "-" for a person without one.
std::string ServiceNumberText(const CFoundName& found);
// "#97", or "-" for a person without a place on the wall.
std::string PlaceText(const CFoundName& found);
// "yes" or "no".
std::string PoppyText(const CFoundName& found);
// The days the name is shown, "2027-03-24 09:06:24; 2027-03-25 09:04:24", with "and every
// 00:21:20" where the display comes round to it again, a day without a time as
// "2027-03-24 09:00:00 to 17:00:00"; or why there are none.
std::string ShownDaysText(const CFoundName& found);
// What the search found beyond the people listed, or that it found nobody; empty otherwise.
std::string SearchSummary(const CNameSearch& search);

// The people found as a table with the columns above, then the summary.
std::string FindTable(const CNameSearch& search);

// The search as one JSON object:
//   {"text", "found": [{"conflict", "database", "id", "name", "service_number", "place",
//                       "poppy", "shown": [{"date", "time", "every", "time_begin",
//                                           "time_end"}]}],
//    "more"}
// "place" is null for a person without a place on the wall; "time" is the first showing (on the
// day the search is made, the next one), null where the display's pace is not known; "every" the
// round of the wall after which it comes again, null when it does not. Ends with a line feed.
std::string FindJson(const CNameSearch& search);
