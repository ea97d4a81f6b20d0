#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <optional>
#include <string>

// The options of korvelwall-server.
struct CCommandLine {
    bool bHeadless = false;
    bool bOnce = false;
    bool bCheck = false;  // --check: check the set-up, then exit
    bool bStatus = false; // --status: show what the conflicts hold and what waits, then exit
    bool bJson = false;   // --json, with --status, --find or --try: as one JSON object
    bool bBrief = false;  // --brief, with --status: one line for a monitoring check
    std::optional<boost::gregorian::date> date; // --date DAY, with --status: the day to show
    std::optional<std::string> findText;        // --find TEXT: find people by name or number
    std::optional<int> iDays;                   // --days N, with --find: the days to list
    std::optional<std::string> tryFile;         // --try FILE: what importing FILE would do
    bool bHelp = false;
    bool bVersion = false;
    std::optional<std::string> configPath;      // --config PATH: the settings file to use
    std::optional<std::string> restoreDatabase; // --restore FILE [SNAPSHOT]: the roll database
    std::optional<std::string> restoreSnapshot; // and the snapshot to put back, if one is named
    std::string sError;                         // set when the arguments cannot be used
};

CCommandLine ParseCommandLine(int argc, const char* const argv[]);

// The text that --help prints.
std::string UsageText();

// True when a window can be shown: a display is set, or Qt is told which platform to use.
bool HasDisplay();
