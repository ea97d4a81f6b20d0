#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/noncopyable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

enum class EAccess;
class CDatabase;
class CDatabaseConfig;
class CDatabaseSpecialDay;
class CRollSession;

// Computes the display schedule of every conflict for the coming days and stores it, then expires
// old poppies. All the work happens in the constructor; the object keeps only the calendar it read
// and no link to the database. Failures are logged by the database operations; nothing throws
// but lack of memory. A schedule is never written from a read that failed because another
// program held the database: it stays as it was, and IsPutOff tells that a later maker should try
// again; so does a schedule or an expiry whose write failed, which leaves the old one standing. A
// conflict whose database_file leads out of the database folder is left alone.
class CScheduleMaker : boost::noncopyable {
public:
    // Today's date; the local date unless a test fixes it.
    using TodayClock = std::function<boost::gregorian::date()>;
    static TodayClock DefaultToday();

    // Once stop is requested, no further conflict is begun.
    CScheduleMaker(const std::shared_ptr<CDatabase>& pDatabase, int iDays,
                   TodayClock today = DefaultToday(), std::stop_token stop = {});

    // What a maker put off: the database it concerns (its file name in the database folder,
    // metadata.sl3 when no schedule could be computed) and why, in plain words.
    struct CPutOff {
        std::string sDatabaseFile;
        std::string sCause;
        bool operator==(const CPutOff&) const = default;
    };

    // True when some schedule was not computed because a database was busy, or some schedule or
    // expiry could not be written, or stop was requested before every conflict was done.
    bool IsPutOff() const { return m_bStopped || !m_aPutOff.empty(); }
    // What was put off for a database's sake, in the order met.
    const std::vector<CPutOff>& PutOff() const { return m_aPutOff; }

    // A schedule whose every stored day lies after today was kept, as the clock went back (or was
    // wrong when it was written): the earliest first day of such a schedule, on which the
    // schedules are to be computed again.
    std::optional<boost::gregorian::date> KeptUntil() const { return m_dKeptUntil; }

private:
    struct ScheduleBase {
        boost::gregorian::date dtBase;
        int iBaseDisplayIndex; // counted from 0
        EAccess access;
        // The first stored day, when every stored day lies after today.
        std::optional<boost::gregorian::date> dtAllAhead;
    };

    // What a schedule is made from; the reads stop at the first that leaves nothing to compute.
    struct RollReads {
        ScheduleBase base;
        int iNamesPerDayIncrement = 0;
        EAccess configAccess{};
        int iWallSize = 0;
        EAccess wallAccess{};
    };

    // False when the roll database was busy or the write failed, and the schedule is put off.
    bool UpdateSChedule(CDatabase& database, CRollSession& session, int iDays);
    static RollReads ReadRoll(CDatabase& database, CRollSession& session,
                              const boost::gregorian::date& dtToday);
    static ScheduleBase GetScheduleBase(CDatabase& database, CRollSession& session,
                                        const boost::gregorian::date& dtToday);
    void Postpone(const std::string& sDatabaseFile, const std::string& sCause) {
        m_aPutOff.push_back({sDatabaseFile, sCause});
    }
    static int GetNamesPerDayIncrement(CDatabase& database, CRollSession& session, EAccess& access);

    std::set<boost::gregorian::date> m_setHolidays;
    std::map<boost::gregorian::date, std::shared_ptr<CDatabaseSpecialDay>> m_mapSpecialDays;
    std::shared_ptr<CDatabaseConfig> m_pStandardTimes;
    TodayClock m_today;
    std::vector<CPutOff> m_aPutOff;
    bool m_bStopped = false;
    std::optional<boost::gregorian::date> m_dKeptUntil;
};
