#include "FolderSnapshot.h"
#include "IntakeFolders.h"
#include "ProcessRun.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "database/Database.h"
#include "operators/OperatorCommands.h"
#include "platform/ProcessRunner.h"
#include "schedule/ScheduleMaker.h"
#include "settings/SettingsLocation.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/time_parsers.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The demo's metadata and rolls, imported by the server itself from the demo's CSV files, with
// schedules made afresh on 2027-03-24 (the demo's calendar has Good Friday, 2027-03-26, as a
// holiday).
//
// How the expected days and times below were worked out by hand: the rolls hold 320 (First World
// War) and 260 (Second World War) names; the roll schema gives names_per_day_increment 30 and
// name_time_delta_millisecond 4000; the standard window is 09:00 to 17:00. With nothing stored
// before, the schedules start at place 1 on 2027-03-24 and move on 30 a display day: 03-24 from 1,
// 03-25 from 31, 03-26 nothing, 03-27 from 61. A name at place p comes up at
// 09:00 + ((p - s) mod W) x 4 s, and again after each round of the wall, W x 4 s: 00:21:20 for
// the First World War, 00:17:20 for the Second.
class FindCommandTest : public testing::Test {
protected:
    FindCommandTest() {
        const std::string sDemo = KORVEL_DEMO_DIR;
        RunSql(m_folders.DatabaseFolder() + "/metadata.sl3", ReadFile(sDemo + "/metadata.sql"));
        for (const char* sRoll : {"korvel_ww1", "korvel_ww2"}) {
            CreateRollDatabase(m_folders.Roll(std::string(sRoll) + ".sl3"));
            RunSql(m_folders.Roll(std::string(sRoll) + ".sl3"),
                   ReadFile(sDemo + "/" + sRoll + "_wall.sql"));
        }
        for (const char* sCsv : {"korvel_ww1_roll.csv", "Korvel_WW2_Roll.csv"}) {
            WriteOldFile(m_folders.Drop(sCsv), ReadFile(sDemo + "/" + sCsv));
        }
        WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + m_folders.DatabaseFolder() +
                                      "\nPathCsvDropFolder=" + m_folders.DropFolder() +
                                      "\nPathSqliteCmd=/usr/bin/sqlite3\n");
        const CFindRun started = RunServer({"--headless", "--once"});
        if (started.iExitCode != 0 || !m_folders.DropFolderNames().empty()) {
            throw std::runtime_error("the demo did not import: " + started.sOut);
        }
        for (const char* sRoll : {"korvel_ww1.sl3", "korvel_ww2.sl3"}) {
            RunSql(m_folders.Roll(sRoll), "delete from schedule;");
        }
        const auto dMadeOn = boost::gregorian::date(2027, 3, 24);
        CScheduleMaker(std::make_shared<CDatabase>("/usr/bin/sqlite3", m_folders.DatabaseFolder()),
                       366, [dMadeOn] { return dMadeOn; });
    }

    struct CFindRun {
        int iExitCode = -1;
        std::string sOut;
        std::string sErr;
    };

    std::string SettingsFile() const { return m_folders / "korvelwall.ini"; }

    // The command as the server runs it, on the morning the schedules were made.
    CFindRun Find(const std::string& sText, int iDays, bool bJson,
                  const char* sFrom = "2027-03-24 08:00:00") const {
        std::ostringstream out;
        std::ostringstream err;
        const int iExitCode =
            RunFindCommand(CSettingsLocation::ConfigFile(SettingsFile()), sText, iDays, bJson, out,
                           err, boost::posix_time::time_from_string(sFrom));
        return {iExitCode, out.str(), err.str()};
    }

    CFindRun RunServer(const QStringList& arguments) const {
        const CProcessRun run =
            RunToEnd(KORVELWALL_SERVER_BINARY,
                     arguments + QStringList{"--config", QString::fromStdString(SettingsFile())});
        return {run.iExitCode, run.sOut, run.sErr};
    }

    CIntakeFolders m_folders;
};

// The lines of the text, each cut into the cells of its table (two blanks or more apart).
std::vector<std::vector<std::string>> Cells(const std::string& sText) {
    const std::regex gap(" {2,}");
    std::vector<std::vector<std::string>> aLine;
    std::istringstream lines(sText);
    for (std::string sLine; std::getline(lines, sLine);) {
        aLine.emplace_back(std::sregex_token_iterator(sLine.begin(), sLine.end(), gap, -1),
                           std::sregex_token_iterator());
    }
    return aLine;
}

const std::vector<std::string> kHeading = {"Conflict", "Name",  "Service number",
                                           "Place",    "Poppy", "Shown next"};

TEST_F(FindCommandTest, ASurnamePrefixAnIdOrAServiceNumberFindsThePeopleAndWhenTheyAreShown) {
    struct Case {
        const char* sName;
        std::string sText;
        int iExitCode;
        std::vector<std::vector<std::string>> aExpected;
    };
    const std::string sWw1 = "First World War 1914-1918";
    const std::string sWw2 = "Second World War 1939-1945";
    // 78 surnames sort before Haddow on the First World War wall, so F. Haddow stands at 79: 78 x
    // 4 s = 312 s, 48 x 4 s = 192 s, 18 x 4 s = 72 s.
    const std::vector<std::string> kHaddowF = {
        sWw1,
        "Haddow, F",
        "1835",
        "#79",
        "yes",
        "2027-03-24 09:05:12 and every 00:21:20; 2027-03-25 09:03:12 and every 00:21:20; "
        "2027-03-27 09:01:12 and every 00:21:20"};
    const Case cases[] = {
        // S. C. Haddow stands after F. Haddow, at 80.
        {"a surname's start in small letters",
         "haddow",
         0,
         {kHeading,
          kHaddowF,
          {sWw1, "Haddow, Samuel Charles", "761", "#80", "no",
           "2027-03-24 09:05:16 and every 00:21:20; 2027-03-25 09:03:16 and every 00:21:20; "
           "2027-03-27 09:01:16 and every 00:21:20"}}},
        // Id 3 on both rolls. A. Kelly stands at 99 on the Second World War wall (98 surnames
        // before Kelly): 98 x 4 s = 392 s, 68 x 4 s = 272 s, 38 x 4 s = 152 s.
        {"an id",
         "3",
         0,
         {kHeading,
          kHaddowF,
          {sWw2, "Kelly, Allan", "KX22210", "#99", "no",
           "2027-03-24 09:06:32 and every 00:17:20; 2027-03-25 09:04:32 and every 00:17:20; "
           "2027-03-27 09:02:32 and every 00:17:20"}}},
        // C. J. Rhodes stands at 181 (179 surnames before Rhodes, then B. J. Rhodes): 180 x 4 s =
        // 720 s, 150 x 4 s = 600 s, 120 x 4 s = 480 s.
        {"a service number in small letters",
         "kx37136",
         0,
         {kHeading,
          {sWw2, "Rhodes, Clifford John", "KX37136", "#181", "yes",
           "2027-03-24 09:12:00 and every 00:17:20; 2027-03-25 09:10:00 and every 00:17:20; "
           "2027-03-27 09:08:00 and every 00:17:20"}}},
        {"nobody", "Zzyzx", 1, {{"Nobody on the walls matches \"Zzyzx\"."}}},
        {"a pattern character is a character",
         "Hadd%",
         1,
         {{"Nobody on the walls matches \"Hadd%\"."}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CFindRun run = Find(testCase.sText, 3, false);
        EXPECT_EQ(Cells(run.sOut), testCase.aExpected) << run.sOut;
        EXPECT_EQ(run.iExitCode, testCase.iExitCode);
        EXPECT_EQ(run.sErr, "");
    }
}

TEST_F(FindCommandTest, LaterInTheDayTheNextRoundCountsAndTheDaysAskedForAreListed) {
    // From 15:00 on 03-24: F. Haddow came at 09:05:12 and every 21:20 since; 17 rounds on
    // (6:02:40) it comes at 15:07:52.
    const CFindRun afternoon = Find("Haddow", 1, false, "2027-03-24 15:00:00");
    ASSERT_EQ(Cells(afternoon.sOut).size(), 3u) << afternoon.sOut;
    EXPECT_EQ(Cells(afternoon.sOut)[1].back(), "2027-03-24 15:07:52 and every 00:21:20");
    // 03-28 from 91: 308 x 4 s = 1232 s; Easter Monday, 03-29, is a holiday; 03-30 from 121:
    // 278 x 4 s = 1112 s.
    const CFindRun fiveDays = Find("Haddow", 5, false);
    ASSERT_EQ(Cells(fiveDays.sOut).size(), 3u) << fiveDays.sOut;
    EXPECT_EQ(Cells(fiveDays.sOut)[1].back(),
              "2027-03-24 09:05:12 and every 00:21:20; 2027-03-25 09:03:12 and every 00:21:20; "
              "2027-03-27 09:01:12 and every 00:21:20; 2027-03-28 09:20:32 and every 00:21:20; "
              "2027-03-30 09:18:32 and every 00:21:20");
}

TEST_F(FindCommandTest, MoreThanFiftyMatchesListTheFirstFiftyAndCountTheRest) {
    // 51 surnames on the First World War roll start with M, 27 on the Second.
    const CFindRun run = Find("M", 3, false);
    const auto aLine = Cells(run.sOut);
    ASSERT_EQ(aLine.size(), 52u) << run.sOut;
    EXPECT_EQ(aLine.front(), kHeading);
    int iLastPlace = 0;
    for (std::size_t i = 1; i <= 50; ++i) {
        EXPECT_EQ(aLine[i][0], "First World War 1914-1918");
        EXPECT_TRUE(aLine[i][1].starts_with("M")) << aLine[i][1];
        const int iPlace = std::stoi(aLine[i][3].substr(1));
        EXPECT_GT(iPlace, iLastPlace);
        iLastPlace = iPlace;
    }
    EXPECT_EQ(aLine.back(),
              std::vector<std::string>{"28 more matched; only the first 50 are listed."});
    EXPECT_EQ(run.iExitCode, 0);
}

TEST_F(FindCommandTest, JsonGivesEachPersonWithTheDaysTimesRoundsAndWindows) {
    const CFindRun run = Find("Haddow", 2, true);
    QJsonParseError error{};
    const QJsonDocument printed =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.sOut), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.sOut;
    const QJsonDocument expected = QJsonDocument::fromJson(R"({"text": "Haddow", "found": [
        {"conflict": "First World War 1914-1918", "database": "korvel_ww1.sl3", "id": "3",
         "name": "Haddow, F", "service_number": "1835", "place": 79, "poppy": true,
         "shown": [{"date": "2027-03-24", "time": "09:05:12", "every": "00:21:20",
                    "time_begin": "09:00:00", "time_end": "17:00:00"},
                   {"date": "2027-03-25", "time": "09:03:12", "every": "00:21:20",
                    "time_begin": "09:00:00", "time_end": "17:00:00"}]},
        {"conflict": "First World War 1914-1918", "database": "korvel_ww1.sl3", "id": "241",
         "name": "Haddow, Samuel Charles", "service_number": "761", "place": 80, "poppy": false,
         "shown": [{"date": "2027-03-24", "time": "09:05:16", "every": "00:21:20",
                    "time_begin": "09:00:00", "time_end": "17:00:00"},
                   {"date": "2027-03-25", "time": "09:03:16", "every": "00:21:20",
                    "time_begin": "09:00:00", "time_end": "17:00:00"}]}],
        "more": 0})");
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(printed, expected) << run.sOut;

    // Without a time per name a day shows the 30 places from its start, and the finder gives its
    // window: place 79 is not among 1..30 (03-24) nor 31..60 (03-25), but among 61..90 (03-27).
    RunSql(m_folders.Roll("korvel_ww1.sl3"), "update config set name_time_delta_millisecond = 0;");
    const QJsonArray found =
        QJsonDocument::fromJson(QByteArray::fromStdString(Find("Haddow", 1, true).sOut))
            .object()["found"]
            .toArray();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].toObject()["shown"].toArray(),
              (QJsonArray{QJsonObject{{"date", "2027-03-27"},
                                      {"time", QJsonValue()},
                                      {"every", QJsonValue()},
                                      {"time_begin", "09:00:00"},
                                      {"time_end", "17:00:00"}}}));
}

TEST_F(FindCommandTest, AFindOnlyReadsAlsoWhileAnotherProgramWritesToTheRoll) {
    const fs::path root = fs::path(m_folders.DatabaseFolder()).parent_path();
    // As the server holds a roll while it imports into it.
    CChildProcess writer({"/usr/bin/sqlite3", m_folders.Roll("korvel_ww1.sl3")},
                         CChildProcess::EStreams::Pipes);
    writer.Write("BEGIN IMMEDIATE;\n.print writing\n");
    ASSERT_EQ(writer.ReadLine(), "writing");
    const CFolderSnapshot before = SnapshotOf(root);

    const CFindRun run = RunServer({"--find", "Haddow"});
    EXPECT_EQ(run.iExitCode, 0) << run.sErr;
    ASSERT_EQ(Cells(run.sOut).size(), 3u) << run.sOut;
    EXPECT_EQ(Cells(run.sOut)[1][1], "Haddow, F");
    EXPECT_EQ(RunServer({"--find", "Zzyzx"}).iExitCode, 1);
    EXPECT_EQ(SnapshotOf(root), before);
}

} // namespace
