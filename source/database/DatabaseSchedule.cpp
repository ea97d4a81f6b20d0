#include "database/Database.h"
#include "database/DateTimeText.h"

#include <string>

namespace {

// Built completely before the database is opened. Every value is a date, a time of day or an
// integer formatted here, so nothing in the script needs quoting.
std::string ScheduleScript(const std::vector<std::shared_ptr<CDatabaseRollSchedule>>& apSchedule) {
    std::string sCommand = "BEGIN; \n"
                           "delete from schedule; \n";
    // Appended piece by piece: a formatter's stream would cost more than the row's values.
    for (const auto& pSchedule : apSchedule) {
        if (pSchedule) {
            sCommand += "insert into schedule (display_date, time_begin, time_end, "
                        "start_display_index) values ('";
            sCommand += DateToString(pSchedule->display_date);
            sCommand += "', '";
            sCommand += TimeToString(pSchedule->time_begin);
            sCommand += "', '";
            sCommand += TimeToString(pSchedule->time_end);
            sCommand += "', ";
            sCommand += std::to_string(pSchedule->start_display_index);
            sCommand += "); \n";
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
