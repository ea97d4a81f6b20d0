#include "operators/OperatorCommands.h"

#include "database/Database.h"
#include "log/ControlCharacters.h"
#include "operators/ServerStatus.h"
#include "operators/SetupCheck.h"
#include "operators/StatusReport.h"

#include <algorithm>
#include <ostream>

int RunCheckCommand(const CSettingsLocation& location, std::ostream& out) {
    const auto aFinding = CheckSetup(location, CDatabase::kBusyTimeoutMilliseconds);
    for (const CFinding& finding : aFinding) {
        out << FindingLine(finding) << "\n";
    }
    const auto countOf = [&aFinding](CFinding::ELevel eLevel) {
        return std::count_if(aFinding.begin(), aFinding.end(), [eLevel](const CFinding& finding) {
            return finding.eLevel == eLevel;
        });
    };
    const auto iErrors = countOf(CFinding::ELevel::Error);
    const auto iWarnings = countOf(CFinding::ELevel::Warning);
    out << iErrors << (iErrors == 1 ? " error, " : " errors, ") << iWarnings
        << (iWarnings == 1 ? " warning" : " warnings") << "\n";
    return iErrors > 0 ? 1 : 0;
}

int RunStatusCommand(const CSettingsLocation& location, bool bJson, std::ostream& out,
                     std::ostream& err, const boost::gregorian::date& dToday,
                     std::chrono::system_clock::time_point now) {
    const CServerStatus status = ReadServerStatus(ReadServerPaths(location), dToday, now,
                                                  CDatabase::kBusyTimeoutMilliseconds);
    out << (bJson ? StatusJson(status) : StatusTable(status));
    for (const auto& sUnreadable : status.asUnreadable) {
        err << "korvelwall-server: " << EscapeControlCharacters(sUnreadable) << "\n";
    }
    return status.asUnreadable.empty() ? 0 : 1;
}
