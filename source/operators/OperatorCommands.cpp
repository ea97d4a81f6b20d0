/*
 * Carries out the operators' commands: each calls a function that gathers a result, prints it in
 * the form asked for and turns it into the exit code. Status, find and try write notes on what
 * could not be read to err, apart from the result on out, so JSON there stays one clean object.
 * The settings are read anew from the location on each call.
 */
#include "operators/OperatorCommands.h"

#include "database/Database.h"
#include "log/ControlCharacters.h"
#include "operators/FindReport.h"
#include "operators/ImportTry.h"
#include "operators/NameFinder.h"
#include "operators/ServerHealth.h"
#include "operators/ServerStatus.h"
#include "operators/SetupCheck.h"
#include "operators/StatusReport.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace {

// The texts can carry file names and error messages, so control characters are escaped to keep
// each note on its own line.
void PrintUnreadable(const std::vector<std::string>& asUnreadable, std::ostream& err) {
    for (const auto& sUnreadable : asUnreadable) {
        err << "korvelwall-server: " << EscapeControlCharacters(sUnreadable) << "\n";
    }
}

} // namespace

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
    // The singular is for exactly one, so a clean setup prints "0 errors, 0 warnings".
    out << iErrors << (iErrors == 1 ? " error, " : " errors, ") << iWarnings
        << (iWarnings == 1 ? " warning" : " warnings") << "\n";
    // Warnings are counted but leave the exit code at 0.
    return iErrors > 0 ? 1 : 0;
}

int RunStatusCommand(const CSettingsLocation& location, EStatusForm eForm, std::ostream& out,
                     std::ostream& err, const boost::gregorian::date& dDay,
                     const boost::gregorian::date& dToday,
                     std::chrono::system_clock::time_point now) {
    CServerStatus status =
        ReadServerStatus(ReadServerPaths(location), dDay, now, CDatabase::kBusyTimeoutMilliseconds);
    // Has to come before the forms below, which all print from the completed status.
    AddServerHealth(status, location);
    // The brief form takes its exit code from BriefStatus and returns here, so it writes nothing
    // to err.
    if (eForm == EStatusForm::Brief) {
        const CBriefStatus brief = BriefStatus(status);
        out << EscapeControlCharacters(brief.sLine) << "\n";
        return brief.iExitCode;
    }
    out << (eForm == EStatusForm::Json ? StatusJson(status) : StatusTable(status, dToday));
    PrintUnreadable(status.asUnreadable, err);
    return status.asUnreadable.empty() && status.aProblem.empty() ? 0 : 1;
}

int RunFindCommand(const CSettingsLocation& location, const std::string& sText, int iDays,
                   bool bJson, std::ostream& out, std::ostream& err,
                   const boost::posix_time::ptime& from) {
    const CNameSearch search = FindNames(ReadServerPaths(location), sText, from, iDays,
                                         CDatabase::kBusyTimeoutMilliseconds);
    out << (bJson ? FindJson(search) : FindTable(search));
    PrintUnreadable(search.asUnreadable, err);
    // Only the matches decide: 0 even if some roll could not be read, and 1 also when none could
    // be. The notes on err tell these cases apart.
    return search.aFound.empty() ? 1 : 0;
}

int RunTryCommand(const CSettingsLocation& location, const std::string& sFile, bool bJson,
                  std::ostream& out, std::ostream& err, std::stop_token stop) {
    // A refusal is a result of the try and is printed to out. CImportTryError means there is no
    // result, so out stays empty and the reason goes to err. Both return 1, and other exceptions
    // pass on to the caller.
    try {
        const CImportTry tried = TryImport(ReadServerPaths(location), sFile,
                                           CDatabase::kBusyTimeoutMilliseconds, std::move(stop));
        out << (bJson ? ImportTryJson(tried) : ImportTryText(tried));
        return tried.refusal ? 1 : 0;
    } catch (const CImportTryError& e) {
        PrintUnreadable({e.what()}, err);
        return 1;
    }
}
