#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <iosfwd>
#include <stop_token>
#include <string>

class CSettingsLocation;

// The commands for the people who run the server, beside the server itself. All only read:
// they create and change no file.

// --check: prints one line per finding to out, then one that counts the errors and warnings. 0
// when nothing would fail, 1 otherwise.
int RunCheckCommand(const CSettingsLocation& location, std::ostream& out);

// How --status prints: tables, one JSON object, or one line for a monitoring check.
enum class EStatusForm { Tables, Json, Brief };

// --status [--date DAY] [--json | --brief]: prints which server serves the database folder, what
// each conflict holds and shows on dDay, the files waiting in the drop folder (as they stand at
// the time now) and the open problems to out, and what could not be read to err, one line each.
// dToday tells whether dDay is today. 0, or 1 while a problem is open or something could not be
// read. Brief prints one line and returns 0, 1 or 2 as the monitoring plugins do.
int RunStatusCommand(const CSettingsLocation& location, EStatusForm eForm, std::ostream& out,
                     std::ostream& err, const boost::gregorian::date& dDay,
                     const boost::gregorian::date& dToday,
                     std::chrono::system_clock::time_point now);

// --find TEXT [--days N] [--json]: prints the people whose name matches the text and the next
// iDays days from the moment on on which each is shown (see FindNames) to out, and what could not
// be read to err. 0 when someone matched, 1 when nobody did.
int RunFindCommand(const CSettingsLocation& location, const std::string& sText, int iDays,
                   bool bJson, std::ostream& out, std::ostream& err,
                   const boost::posix_time::ptime& from);

// --try FILE [--json]: imports the CSV file into copies of its roll database and metadata.sl3 (see
// TryImport) and prints what the import would change, or why it would be refused, to out; what
// kept the try from being made, a stop requested included, goes to err. 0 when the import would
// succeed, 1 otherwise.
int RunTryCommand(const CSettingsLocation& location, const std::string& sFile, bool bJson,
                  std::ostream& out, std::ostream& err, std::stop_token stop);
