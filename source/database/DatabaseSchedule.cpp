#include "database/Database.h"
#include "database/DateTimeText.h"

#include <boost/format.hpp>

namespace {

// Built completely before the database is opened. Every value is a date, a time of day or an
// integer formatted here, so nothing in the script needs quoting.
std::string ScheduleScript(const std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) {
    std::string sCommand = "BEGIN; \n"
                           "delete from schedule; \n";
    boost::format insertRow("insert into schedule (display_date, time_begin, time_end, "
                            "start_display_index) values ('%1%', '%2%', '%3%', %4%); \n");
    for (const auto& pSchedule : apSchedule) {
        if (pSchedule) {
            sCommand +=
                boost::str(insertRow % DateToString(pSchedule->display_date) %
                           TimeToString(pSchedule->time_begin) % TimeToString(pSchedule->time_end) %
                           pSchedule->start_display_index);
        }
    }
    sCommand += "UPDATE version SET change_id=change_id + 1 WHERE table_name='schedule';\n"
                "COMMIT; \n";
    return sCommand;
}

} // namespace

EAccess CDatabase::InsertSchedule(
    const std::string& sDatabaseFile,
    const std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const {
    CRollSession session(sDatabaseFile);
    return InsertSchedule(session, apSchedule);
}

EAccess CDatabase::InsertSchedule(
    CRollSession& session,
    const std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) const {
    const std::string sCommand = ScheduleScript(apSchedule);
    // A failed statement leaves the transaction open; the session then closes the connection,
    // which rolls it back.
    return Access(session, "exception insert schedule " + session.DatabaseFile() + ": ",
                  [&sCommand](sqlite::connection& conn) { conn.exec(sCommand); });
}
