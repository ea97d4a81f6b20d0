#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <chrono>
#include <iosfwd>

class CSettingsLocation;

// The commands for the people who run the server, beside the server itself. Both only read:
// they create and change no file.

// --check: prints one line per finding to out, then one that counts the errors and warnings. 0
// when nothing would fail, 1 otherwise.
int RunCheckCommand(const CSettingsLocation& location, std::ostream& out);

// --status and --status --json: prints what each conflict holds and shows on dToday and the files
// waiting in the drop folder (as they stand at the time now) to out, and what could not be read
// to err, one line each. 0, or 1 when something could not be read.
int RunStatusCommand(const CSettingsLocation& location, bool bJson, std::ostream& out,
                     std::ostream& err, const boost::gregorian::date& dToday,
                     std::chrono::system_clock::time_point now);
