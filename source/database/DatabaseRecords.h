#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/noncopyable.hpp>

#include <string>
#include <utility>

// One class per table row that CDatabase reads. A record is made once from the row's values, in
// column order, and never changed; the readers hand them out as std::shared_ptr in vectors that
// the caller owns. Dates and times of day are the values of DateTimeText.h.

// A row of the metadata table conflict.
class CDatabaseConflict : boost::noncopyable {
public:
    CDatabaseConflict(int iId, std::string sName, std::string sCsvName, std::string sDatabaseFile)
        : id(iId), name(std::move(sName)), csv_name(std::move(sCsvName)),
          database_file(std::move(sDatabaseFile)) {}

    const int id;
    const std::string name;
    const std::string csv_name;
    const std::string database_file;
};

// A row of the metadata table holidays: a day without any display.
class CDatabaseHolidays : boost::noncopyable {
public:
    CDatabaseHolidays(int iId, std::string sName, boost::gregorian::date dValue)
        : id(iId), name(std::move(sName)), value(dValue) {}

    const int id;
    const std::string name;
    const boost::gregorian::date value;
};

// A row of the metadata table special_day: a day with a display window of its own.
class CDatabaseSpecialDay : boost::noncopyable {
public:
    CDatabaseSpecialDay(int iId, std::string sName, boost::gregorian::date dValue,
                        boost::posix_time::time_duration tTimeBegin,
                        boost::posix_time::time_duration tTimeEnd)
        : id(iId), name(std::move(sName)), value(dValue), time_begin(tTimeBegin),
          time_end(tTimeEnd) {}

    const int id;
    const std::string name;
    const boost::gregorian::date value;
    const boost::posix_time::time_duration time_begin;
    const boost::posix_time::time_duration time_end;
};

// A row of the metadata table config: the standard daily display window.
class CDatabaseConfig : boost::noncopyable {
public:
    CDatabaseConfig(boost::posix_time::time_duration tStandardTimeBegin,
                    boost::posix_time::time_duration tStandardTimeEnd)
        : standard_time_begin(tStandardTimeBegin), standard_time_end(tStandardTimeEnd) {}

    const boost::posix_time::time_duration standard_time_begin;
    const boost::posix_time::time_duration standard_time_end;
};

// A row of the metadata table csv_database_name: where a CSV file of the drop folder goes. The
// column lists are comma-separated, of the same length and order.
class CDatabaseCsvDatabaseName : boost::noncopyable {
public:
    CDatabaseCsvDatabaseName(std::string sCsvFileName, std::string sDatabaseName,
                             std::string sTableName, std::string sCsvColNames,
                             std::string sDestinationColNames)
        : csv_file_name(std::move(sCsvFileName)), database_name(std::move(sDatabaseName)),
          table_name(std::move(sTableName)), csv_col_names(std::move(sCsvColNames)),
          destination_col_names(std::move(sDestinationColNames)) {}

    const std::string csv_file_name;
    const std::string database_name;
    const std::string table_name;
    const std::string csv_col_names;
    const std::string destination_col_names;
};

// A row of a roll database's table schedule: one display day.
class CDatabaseRollSchedule : boost::noncopyable {
public:
    CDatabaseRollSchedule(boost::gregorian::date dDisplayDate,
                          boost::posix_time::time_duration tTimeBegin,
                          boost::posix_time::time_duration tTimeEnd, int iStartDisplayIndex)
        : display_date(dDisplayDate), time_begin(tTimeBegin), time_end(tTimeEnd),
          start_display_index(iStartDisplayIndex) {}

    const boost::gregorian::date display_date;
    const boost::posix_time::time_duration time_begin;
    const boost::posix_time::time_duration time_end;
    const int start_display_index;
};

// A row of a roll database's table config.
class CDatabaseRollConfig : boost::noncopyable {
public:
    CDatabaseRollConfig(int iNamesPerDayIncrement, int iNameTimeDeltaMillisecond)
        : names_per_day_increment(iNamesPerDayIncrement),
          name_time_delta_millisecond(iNameTimeDeltaMillisecond) {}

    const int names_per_day_increment;
    const int name_time_delta_millisecond;
};
