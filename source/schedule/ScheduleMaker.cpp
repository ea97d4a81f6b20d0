#include "schedule/ScheduleMaker.h"

#include "database/Database.h"
#include "database/DateTimeText.h"
#include "log/LogMessage.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// Why nothing was computed from a database another program kept locked past the busy time-out.
constexpr const char* kHeldElsewhere =
    "another program held it locked, so the schedule was not computed; the old one stands";

// The rotation runs on 32-bit integers that wrap instead of overflowing.
int Wrap32(std::int64_t iValue) {
    return static_cast<std::int32_t>(iValue);
}

} // namespace

CScheduleMaker::TodayClock CScheduleMaker::DefaultToday() {
    return [] { return GetToday(); };
}

CScheduleMaker::CScheduleMaker(const std::shared_ptr<CDatabase>& pDatabase, int iDays,
                               TodayClock today, std::stop_token stop)
    : m_today(std::move(today)) {
    if (!pDatabase) {
        return;
    }
    CDatabase& database = *pDatabase;

    std::vector<std::shared_ptr<CDatabaseHolidays>> apHolidays;
    std::vector<std::shared_ptr<CDatabaseSpecialDay>> apSpecialDay;
    std::vector<std::shared_ptr<CDatabaseConfig>> apConfig;
    const EAccess aCalendar[] = {database.GetHolidays(apHolidays),
                                 database.GetSpecialDays(apSpecialDay),
                                 database.GetConfig(apConfig)};
    // A calendar read short would write holidays as display days.
    if (std::find(std::begin(aCalendar), std::end(aCalendar), EAccess::Busy) !=
        std::end(aCalendar)) {
        Postpone(CDatabase::kMetadataFileName, kHeldElsewhere);
        LogMessage(ELogLevel::Warning,
                   "schedules kept as they were: metadata.sl3 is busy; they are computed again "
                   "within a minute");
        return;
    }

    for (const auto& pHoliday : apHolidays) {
        if (pHoliday) {
            m_setHolidays.insert(pHoliday->value);
        }
    }
    for (const auto& pSpecialDay : apSpecialDay) {
        if (pSpecialDay) {
            m_mapSpecialDays[pSpecialDay->value] = pSpecialDay;
        }
    }
    for (const auto& pConfig : apConfig) {
        if (pConfig) {
            m_pStandardTimes = pConfig;
            break;
        }
    }

    std::vector<std::shared_ptr<CDatabaseConflict>> apConflict;
    if (database.GetConflicts(apConflict) == EAccess::Busy) {
        Postpone(CDatabase::kMetadataFileName, kHeldElsewhere);
    }
    for (const auto& pConflict : apConflict) {
        if (stop.stop_requested()) {
            m_bStopped = true;
            break;
        }
        if (!pConflict) {
            continue;
        }
        // One connection for all the work on the conflict's roll database.
        CRollSession session(pConflict->database_file);
        // A database busy now would only hold the expiry up too; it runs with the retry.
        if (UpdateSChedule(database, session, iDays) &&
            database.ExpirePoppies(session) != EAccess::Done) {
            Postpone(pConflict->database_file, "its old poppies could not be expired");
            LogMessage(ELogLevel::Warning, "old poppies of " + pConflict->database_file +
                                               " not expired yet; they are expired again within "
                                               "a minute");
        }
    }
}

bool CScheduleMaker::UpdateSChedule(CDatabase& database, CRollSession& session, int iDays) {
    if (!m_pStandardTimes) {
        return true;
    }
    const std::string& sDatabaseFile = session.DatabaseFile();
    LogMessage(ELogLevel::Info, "begin UpdateSChedule:" + sDatabaseFile);

    const boost::gregorian::date dtToday = m_today();
    // Read short, the rotation would start again at the wrong place, and every later day after it.
    auto isPutOff = [&](EAccess access) {
        if (access != EAccess::Busy) {
            return false;
        }
        Postpone(sDatabaseFile, kHeldElsewhere);
        LogMessage(ELogLevel::Warning, "schedule kept as it was: " + sDatabaseFile +
                                           " is busy; it is computed again within a minute");
        return true;
    };
    // What the schedule is made from, read as one view of the database.
    session.BeginReads();
    const RollReads reads = ReadRoll(database, session, dtToday);
    session.EndReads();
    const ScheduleBase& base = reads.base;
    if (isPutOff(base.access)) {
        return false;
    }
    if (base.dtAllAhead) {
        // Started again from today, the rotation would restart at place 1, and be wrong again once
        // the clock is right.
        LogMessage(ELogLevel::Error,
                   "the clock says today is " + DateToString(dtToday) + ", but the schedule of " +
                       sDatabaseFile + " begins on " + DateToString(*base.dtAllAhead) +
                       ": the clock went back, or was wrong when the schedule was written; the "
                       "schedule is kept and computed again on " +
                       DateToString(*base.dtAllAhead));
        if (!m_dKeptUntil || *base.dtAllAhead < *m_dKeptUntil) {
            m_dKeptUntil = base.dtAllAhead;
        }
        return true;
    }
    if (isPutOff(reads.configAccess) || isPutOff(reads.wallAccess)) {
        return false;
    }
    const int iNamesPerDayIncrement = reads.iNamesPerDayIncrement;
    const int iWallSize = reads.iWallSize;
    if (reads.wallAccess != EAccess::Done) {
        LogMessage(ELogLevel::Warning,
                   "schedule kept as it was: the wall of " + sDatabaseFile + " could not be read");
        return true;
    }
    std::vector<std::shared_ptr<CDatabaseRollSchedule>> apSchedule;
    if (iWallSize == 0) {
        // The rows of an earlier wall would start the display at places nobody holds.
        LogMessage(ELogLevel::Info, "the wall of " + sDatabaseFile +
                                        " is empty: its schedule is written without rows");
    } else {
        const boost::gregorian::date dtStop = AddDays(dtToday, iDays);
        int iPosition = base.iBaseDisplayIndex;
        for (boost::gregorian::date dTrace = base.dtBase; dTrace < dtStop;
             dTrace = AddDays(dTrace, 1)) {
            if (m_setHolidays.count(dTrace) != 0) {
                continue;
            }
            boost::posix_time::time_duration tBegin = m_pStandardTimes->standard_time_begin;
            boost::posix_time::time_duration tEnd = m_pStandardTimes->standard_time_end;
            if (const auto it = m_mapSpecialDays.find(dTrace); it != m_mapSpecialDays.end()) {
                tBegin = it->second->time_begin;
                tEnd = it->second->time_end;
            }
            if (dTrace >= dtToday) {
                apSchedule.push_back(std::make_shared<CDatabaseRollSchedule>(
                    dTrace, tBegin, tEnd, Wrap32(std::int64_t{iPosition} + 1)));
            }
            // The remainder takes the sign of the sum, as 32-bit integer division does.
            const int iSum = Wrap32(std::int64_t{iPosition} + iNamesPerDayIncrement);
            iPosition = static_cast<int>(std::int64_t{iSum} % iWallSize);
        }
    }

    if (database.InsertSchedule(session, apSchedule) != EAccess::Done) {
        // The write rolled back: the display goes on with the old schedule meanwhile.
        Postpone(sDatabaseFile, "its schedule could not be written; the old one stands");
        LogMessage(ELogLevel::Warning, "schedule kept as it was: " + sDatabaseFile +
                                           " could not be written; it is written again within a "
                                           "minute");
        return false;
    }
    LogMessage(ELogLevel::Info, "end UpdateSChedule:" + sDatabaseFile);
    return true;
}

CScheduleMaker::RollReads CScheduleMaker::ReadRoll(CDatabase& database, CRollSession& session,
                                                   const boost::gregorian::date& dtToday) {
    RollReads reads{GetScheduleBase(database, session, dtToday)};
    if (reads.base.access == EAccess::Busy || reads.base.dtAllAhead) {
        return reads;
    }
    reads.iNamesPerDayIncrement = GetNamesPerDayIncrement(database, session, reads.configAccess);
    if (reads.configAccess == EAccess::Busy) {
        return reads;
    }
    reads.iWallSize = database.GetMaxDisplayIndex(session, &reads.wallAccess);
    return reads;
}

CScheduleMaker::ScheduleBase
CScheduleMaker::GetScheduleBase(CDatabase& database, CRollSession& session,
                                const boost::gregorian::date& dtToday) {
    std::vector<std::shared_ptr<CDatabaseRollSchedule>> apSchedule;
    const EAccess access = database.GetSchedule(session, apSchedule);
    std::shared_ptr<CDatabaseRollSchedule> pLatest;
    std::optional<boost::gregorian::date> dtFirst;
    for (const auto& pSchedule : apSchedule) {
        if (!pSchedule) {
            continue;
        }
        if (!dtFirst || pSchedule->display_date < *dtFirst) {
            dtFirst = pSchedule->display_date;
        }
        if (pSchedule->display_date <= dtToday &&
            (!pLatest || pSchedule->display_date > pLatest->display_date)) {
            pLatest = pSchedule;
        }
    }
    if (!pLatest) {
        // A schedule is written from today on: one that lies wholly ahead was written on a later
        // day than the clock says it is now.
        return {dtToday, 0, access, dtFirst};
    }
    return {pLatest->display_date, Wrap32(std::int64_t{pLatest->start_display_index} - 1), access,
            std::nullopt};
}

int CScheduleMaker::GetNamesPerDayIncrement(CDatabase& database, CRollSession& session,
                                            EAccess& access) {
    std::vector<std::shared_ptr<CDatabaseRollConfig>> apConfig;
    access = database.GetRollConfig(session, apConfig);
    int iNamesPerDayIncrement = 0;
    for (const auto& pConfig : apConfig) {
        if (pConfig) {
            iNamesPerDayIncrement = pConfig->names_per_day_increment;
        }
    }
    return iNamesPerDayIncrement;
}
