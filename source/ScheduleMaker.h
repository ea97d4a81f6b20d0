#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/noncopyable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class CDatabase;
class CDatabaseConfig;
class CDatabaseSpecialDay;

// Computes the display schedule of every conflict for the coming days and stores it, then expires
// old poppies. All the work happens in the constructor; the object keeps only the calendar it read
// and no link to the database. Failures are logged by the database operations; nothing throws
// but lack of memory.
class CScheduleMaker : boost::noncopyable {
public:
    // Today's date; the local date unless a test fixes it.
    using TodayClock = std::function<boost::gregorian::date()>;

    CScheduleMaker(const std::shared_ptr<CDatabase>& pDatabase, int iDays,
                   TodayClock today = DefaultToday());

private:
    struct ScheduleBase {
        boost::gregorian::date dtBase;
        int iBaseDisplayIndex; // counted from 0
    };

    static TodayClock DefaultToday();

    void UpdateSChedule(CDatabase& database, const std::string& sDatabaseFile, int iDays) const;
    static ScheduleBase GetScheduleBase(CDatabase& database, const std::string& sDatabaseFile,
                                        const boost::gregorian::date& dtToday);
    static int GetNamesPerDayIncrement(CDatabase& database, const std::string& sDatabaseFile);

    std::set<boost::gregorian::date> m_setHolidays;
    std::map<boost::gregorian::date, std::shared_ptr<CDatabaseSpecialDay>> m_mapSpecialDays;
    std::shared_ptr<CDatabaseConfig> m_pStandardTimes;
    TodayClock m_today;
};
