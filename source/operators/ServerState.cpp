/*
 * Turns a server's state into the JSON text of its state file and back, and holds the names and
 * groupings of problem kinds and import outcomes. StateFileJson puts the text together from the
 * smaller JSON writers. ParseStateFile takes it apart through the member readers, which throw
 * CStateFileError through Fail at the first thing that does not fit. Writer and reader share the
 * format number, the name tables and the form of time that UtcText gives, so a change to one side
 * needs the same change on the other.
 */
#include "operators/ServerState.h"

#include "operators/JsonText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <boost/format.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>

namespace {

// Written into each file and compared on reading; a file with another number is refused before its
// other members are looked at.
constexpr int kFormat = 1;

// ProblemKindName indexes this table by the enumerator's value, and ParseProblem pairs it by
// position with AllProblemKinds. The three orders have to agree, or a kind is written under one
// name and read back as another.
const std::array<const char*, 9> kProblemKindNames = {
    "file-failed", "file-unmapped", "file-unreadable",  "file-refused",    "database-unreadable",
    "watch-lost",  "shell-missing", "settings-invalid", "schedule-waiting"};

// Indexed by the value of EImportOutcome; the names also serve as the keys of "imports" in the
// file.
const std::array<const char*, 4> kImportOutcomeNames = {"ok", "failed", "refused", "withdrawn"};

// Reading: each step names what it reads, so that the error says where the file is wrong.
[[noreturn]] void Fail(const std::string& sWhat) {
    throw CStateFileError("the state file " + sWhat);
}

// A missing member is an error, while a null one is handed on, so that each caller decides whether
// null is allowed.
QJsonValue Member(const QJsonObject& object, const char* sName) {
    const auto it = object.find(QLatin1String(sName));
    if (it == object.end()) {
        Fail(std::string("lacks \"") + sName + "\"");
    }
    return *it;
}

QJsonObject ObjectMember(const QJsonObject& object, const char* sName) {
    const QJsonValue value = Member(object, sName);
    if (!value.isObject()) {
        Fail(std::string("has no object in \"") + sName + "\"");
    }
    return value.toObject();
}

std::string TextMember(const QJsonObject& object, const char* sName) {
    const QJsonValue value = Member(object, sName);
    if (!value.isString()) {
        Fail(std::string("has no text in \"") + sName + "\"");
    }
    return value.toString().toStdString();
}

std::optional<std::int64_t> OptionalIntegerMember(const QJsonObject& object, const char* sName) {
    const QJsonValue value = Member(object, sName);
    if (value.isNull()) {
        return std::nullopt;
    }
    // Integers up to 2^53 pass through a double exactly, far beyond any count or process number.
    if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInteger())) {
        Fail(std::string("has no whole number in \"") + sName + "\"");
    }
    return value.toInteger();
}

std::int64_t IntegerMember(const QJsonObject& object, const char* sName) {
    const auto iValue = OptionalIntegerMember(object, sName);
    // Null is fine for the optional reader but not here, and fails with the same words as a value
    // of the wrong type.
    if (!iValue) {
        Fail(std::string("has no whole number in \"") + sName + "\"");
    }
    return *iValue;
}

std::optional<CStateClock::time_point> ParseUtcText(std::string_view sText) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (sText.size() != 20 || sText[4] != '-' || sText[7] != '-' || sText[10] != 'T' ||
        sText[13] != ':' || sText[16] != ':' || sText[19] != 'Z') {
        return std::nullopt;
    }
    auto number = [&sText](std::size_t iAt, std::size_t iLength) {
        int iValue = -1;
        const char* pEnd = sText.data() + iAt + iLength;
        const auto result = std::from_chars(sText.data() + iAt, pEnd, iValue);
        // The whole field has to be used up: "1x" stops after one digit and gives -1, as does a
        // field without a number.
        return result.ec == std::errc() && result.ptr == pEnd ? iValue : -1;
    };
    const int iYear = number(0, 4), iMonth = number(5, 2), iDay = number(8, 2);
    const int iHour = number(11, 2), iMinute = number(14, 2), iSecond = number(17, 2);
    const std::chrono::year_month_day day{std::chrono::year(iYear),
                                          std::chrono::month(static_cast<unsigned>(iMonth)),
                                          std::chrono::day(static_cast<unsigned>(iDay))};
    // day.ok() turns down dates the calendar lacks, such as 30 February. Second 60 is let through
    // for a leap second.
    if (iYear < 0 || !day.ok() || iHour < 0 || iHour > 23 || iMinute < 0 || iMinute > 59 ||
        iSecond < 0 || iSecond > 60) {
        return std::nullopt;
    }
    // The parts are simply added up, so 23:59:60 becomes 00:00:00 of the next day.
    return std::chrono::sys_days(day) + std::chrono::hours(iHour) + std::chrono::minutes(iMinute) +
           std::chrono::seconds(iSecond);
}

std::optional<CStateClock::time_point> OptionalTimeMember(const QJsonObject& object,
                                                          const char* sName) {
    const QJsonValue value = Member(object, sName);
    if (value.isNull()) {
        return std::nullopt;
    }
    // A value that is no string takes the same way as a string that cannot be parsed: both end in
    // the failure below. Only null counts as no time.
    const auto time =
        value.isString() ? ParseUtcText(value.toString().toStdString()) : std::nullopt;
    if (!time) {
        Fail(std::string("has no time in \"") + sName + "\"");
    }
    return time;
}

CStateClock::time_point TimeMember(const QJsonObject& object, const char* sName) {
    const auto time = OptionalTimeMember(object, sName);
    if (!time) {
        Fail(std::string("has no time in \"") + sName + "\"");
    }
    return *time;
}

// Looks a name up in one array and returns the value at the same position of the other. The shared
// N makes the compiler refuse arrays of different length, but not arrays in different order. An
// unknown name gives nullopt.
template <std::size_t N, class Value>
std::optional<Value> Named(const std::array<const char*, N>& asName,
                           const std::array<Value, N>& aValue, const std::string& sName) {
    for (std::size_t i = 0; i < N; ++i) {
        if (sName == asName[i]) {
            return aValue[i];
        }
    }
    return std::nullopt;
}

CProblem ParseProblem(const QJsonValue& value) {
    if (!value.isObject()) {
        Fail("has a problem that is no object");
    }
    const QJsonObject object = value.toObject();
    const std::string sKind = TextMember(object, "kind");
    const auto eKind = Named(kProblemKindNames, AllProblemKinds(), sKind);
    if (!eKind) {
        Fail("names an unknown kind of problem \"" + sKind + "\"");
    }
    // Braces evaluate their parts from left to right, so with several faulty members the first in
    // this order is the one reported.
    return {*eKind, TextMember(object, "path"), TextMember(object, "message"),
            OptionalTimeMember(object, "since"), OptionalIntegerMember(object, "tries")};
}

} // namespace

const char* ProblemKindName(EProblemKind eKind) {
    // The index is not checked, so eKind has to be one of the nine enumerators, with values from 0
    // to 8.
    return kProblemKindNames[static_cast<std::size_t>(eKind)];
}

const std::array<EProblemKind, 9>& AllProblemKinds() {
    static const std::array<EProblemKind, 9> aKind = {
        EProblemKind::FileFailed,         EProblemKind::FileUnmapped,
        EProblemKind::FileUnreadable,     EProblemKind::FileRefused,
        EProblemKind::DatabaseUnreadable, EProblemKind::WatchLost,
        EProblemKind::ShellMissing,       EProblemKind::SettingsInvalid,
        EProblemKind::ScheduleWaiting};
    return aKind;
}

const char* ImportOutcomeName(EImportOutcome eOutcome) {
    return kImportOutcomeNames[static_cast<std::size_t>(eOutcome)];
}

const std::array<EImportOutcome, 4>& AllImportOutcomes() {
    // Ok has to stay first, since ImportCountsJson uses it to tell where no comma is needed.
    static const std::array<EImportOutcome, 4> aOutcome = {
        EImportOutcome::Ok, EImportOutcome::Failed, EImportOutcome::Refused,
        EImportOutcome::Withdrawn};
    return aOutcome;
}

bool IsServerWide(EProblemKind eKind) {
    // Each kind is listed and there is no default, so a compiler that warns of unhandled
    // enumerators points here when a kind is added. ScheduleWaiting belongs neither here nor in
    // IsAboutFile.
    switch (eKind) {
    case EProblemKind::DatabaseUnreadable:
    case EProblemKind::WatchLost:
    case EProblemKind::ShellMissing:
    case EProblemKind::SettingsInvalid:
        return true;
    case EProblemKind::FileFailed:
    case EProblemKind::FileUnmapped:
    case EProblemKind::FileUnreadable:
    case EProblemKind::FileRefused:
    case EProblemKind::ScheduleWaiting:
        break;
    }
    return false;
}

bool IsAboutFile(EProblemKind eKind) {
    switch (eKind) {
    case EProblemKind::FileFailed:
    case EProblemKind::FileUnmapped:
    case EProblemKind::FileUnreadable:
    case EProblemKind::FileRefused:
        return true;
    case EProblemKind::DatabaseUnreadable:
    case EProblemKind::WatchLost:
    case EProblemKind::ShellMissing:
    case EProblemKind::SettingsInvalid:
    case EProblemKind::ScheduleWaiting:
        break;
    }
    return false;
}

namespace {

// The broken-down time by the given converter (gmtime_r or localtime_r), in the given format.
std::string TimeText(CStateClock::time_point time,
                     std::tm* (*convert)(const std::time_t*, std::tm*), const char* sFormat) {
    // The text stops at whole seconds, so a time with a fraction does not compare equal once it
    // was written and read back.
    const std::time_t tTime = CStateClock::to_time_t(time);
    std::tm tmTime{};
    convert(&tTime, &tmTime);
    // With a year of four digits the longer of the two formats needs 21 bytes, its closing null
    // included.
    char sText[32];
    std::strftime(sText, sizeof sText, sFormat, &tmTime);
    return sText;
}

} // namespace

std::string UtcText(CStateClock::time_point time) {
    // These are the 20 characters that ParseUtcText checks position by position.
    return TimeText(time, gmtime_r, "%Y-%m-%dT%H:%M:%SZ");
}

std::string LocalText(CStateClock::time_point time) {
    return TimeText(time, localtime_r, "%Y-%m-%d %H:%M:%S");
}

std::string JsonTime(const std::optional<CStateClock::time_point>& time) {
    return time ? JsonString(UtcText(*time)) : "null";
}

std::string ProblemJson(const CProblem& problem) {
    // The keys are those ParseProblem asks for, and it wants all five present: an unknown time or
    // count has to be written as null, not left out.
    return "{\"kind\": " + JsonString(ProblemKindName(problem.eKind)) +
           ", \"path\": " + JsonString(problem.sPath) +
           ", \"message\": " + JsonString(problem.sMessage) +
           ", \"since\": " + JsonTime(problem.since) +
           ", \"tries\": " + JsonNumber(problem.iTries) + "}";
}

std::string LastImportJson(const std::optional<CLastImport>& lastImport) {
    if (!lastImport) {
        return "null";
    }
    return "{\"file\": " + JsonString(lastImport->sFile) +
           ", \"database\": " + JsonString(lastImport->sDatabase) +
           ", \"rows\": " + JsonNumber(lastImport->iRows) +
           ", \"time\": " + JsonTime(lastImport->time) + "}";
}

std::string ImportCountsJson(const CImportCounts& aiImports) {
    std::string sJson = "{";
    for (const EImportOutcome eOutcome : AllImportOutcomes()) {
        // The comma goes before each entry but the first, as in {"ok": 3, "failed": 1, "refused":
        // 0, "withdrawn": 0}.
        sJson += (eOutcome == EImportOutcome::Ok ? "\"" : ", \"") +
                 std::string(ImportOutcomeName(eOutcome)) +
                 "\": " + std::to_string(aiImports[static_cast<std::size_t>(eOutcome)]);
    }
    return sJson + "}";
}

std::string StateFileJson(const CServerState& state) {
    std::string sJson = "{\"format\": " + std::to_string(kFormat) + ",\n";
    sJson += " \"server\": {\"pid\": " + std::to_string(state.iProcess) +
             ", \"version\": " + JsonString(state.sVersion) +
             ", \"started\": " + JsonTime(state.started) +
             ", \"stopped\": " + JsonTime(state.stopped) +
             ", \"settings_file\": " + JsonString(state.sSettingsFile) + "},\n";
    sJson += " \"last_pass\": " + JsonTime(state.lastPass) + ",\n";
    sJson += " \"last_import\": " + LastImportJson(state.lastImport) + ",\n";
    sJson += " \"imports\": " + ImportCountsJson(state.aiImports) + ",\n";
    sJson += " \"problems\": [";
    for (std::size_t i = 0; i < state.aProblem.size(); ++i) {
        // Each problem after the first starts a line of its own, indented to stand below the
        // first; to the parser this is mere white space.
        sJson += (i == 0 ? "" : ",\n              ") + ProblemJson(state.aProblem[i]);
    }
    return sJson + "]}\n";
}

CServerState ParseStateFile(std::string_view sJson) {
    QJsonParseError error{};
    // QByteArray copies the bytes by the given length, so the view need not end with a null.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(sJson.data(), static_cast<qsizetype>(sJson.size())), &error);
    if (document.isNull()) {
        Fail("is no JSON: " + error.errorString().toStdString() + " at offset " +
             std::to_string(error.offset));
    }
    if (!document.isObject()) {
        Fail("holds no JSON object");
    }
    const QJsonObject root = document.object();
    // The format comes before all other members, so that a file of another format is reported as
    // that and not by some member it lacks.
    if (IntegerMember(root, "format") != kFormat) {
        Fail("is of another format than " + std::to_string(kFormat));
    }
    CServerState state;
    const QJsonObject server = ObjectMember(root, "server");
    state.iProcess = IntegerMember(server, "pid");
    state.sVersion = TextMember(server, "version");
    state.started = TimeMember(server, "started");
    state.stopped = OptionalTimeMember(server, "stopped");
    state.sSettingsFile = TextMember(server, "settings_file");
    state.lastPass = OptionalTimeMember(root, "last_pass");
    // Null stands for no known import and leaves lastImport empty; a file without the member is
    // refused by Member.
    if (const QJsonValue last = Member(root, "last_import"); !last.isNull()) {
        if (!last.isObject()) {
            Fail("has no object in \"last_import\"");
        }
        const QJsonObject object = last.toObject();
        state.lastImport =
            CLastImport{TextMember(object, "file"), TextMember(object, "database"),
                        OptionalIntegerMember(object, "rows"), TimeMember(object, "time")};
    }
    const QJsonObject imports = ObjectMember(root, "imports");
    for (const EImportOutcome eOutcome : AllImportOutcomes()) {
        // The outcome serves twice: its name is the key in the file and its value the place in the
        // array. A missing count is an error, not 0.
        state.aiImports[static_cast<std::size_t>(eOutcome)] =
            IntegerMember(imports, ImportOutcomeName(eOutcome));
    }
    const QJsonValue problems = Member(root, "problems");
    if (!problems.isArray()) {
        Fail("has no array in \"problems\"");
    }
    // The order of the file is kept and not sorted again, and one bad entry makes the whole file
    // unusable.
    for (const QJsonValue& problem : problems.toArray()) {
        state.aProblem.push_back(ParseProblem(problem));
    }
    return state;
}
