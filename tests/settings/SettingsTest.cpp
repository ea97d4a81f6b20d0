/*
 * Checks how the server's settings are read from and written to an ini file, including the
 * messages logged on the way. A missing key silently gives the default, an empty path is logged
 * and returned as empty, and a bad snapshot count is logged and replaced by the default. Setters
 * write straight to the file and getters on the same object then see the new value, so most tests
 * compare the file's text as well as the values.
 */
#include "settings/Settings.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A relative name, so it leads into the temporary folder that the fixture makes the working
// directory. The log messages repeat it exactly as written here, double slash included.
constexpr const char* kFileName = ".//korvelwallserversetup.ini";

class SettingsTest : public testing::Test {
protected:
    // Must be declared before m_workingDirectory, which is built from its path. Members are
    // destroyed in reverse order, so the folder also outlives the working directory object.
    CTempFolder m_folder;
    CWorkingDirectory m_workingDirectory{m_folder.Path()};
};

TEST_F(SettingsTest, AnAbsentFileGivesTheDefaultsLogsNothingAndCreatesNoFile) {
    const CLogCapture log;
    const CSettings settings(kFileName);
    EXPECT_EQ(settings.GetPathDatabase(), "../database");
    EXPECT_EQ(settings.GetPathCsvDropFolder(), "../csv_drop_folder");
    EXPECT_EQ(settings.GetPathSqliteCmd(), "/usr/bin/sqlite3");
    EXPECT_EQ(settings.GetSnapshotsKept(), 5);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(std::filesystem::exists(kFileName));
}

// An empty value is not the same as a missing key: PathDatabase is present but empty and does not
// fall back to ../database. The Windows line ends and the blanks around the second key and its
// value must not become part of the value.
TEST_F(SettingsTest, AnEmptyValueIsLoggedWithTheFileNameAndReadAsEmpty) {
    WriteFile(kFileName, "[KorvelWallServer]\r\nPathDatabase=\r\nPathCsvDropFolder =  \r\n");
    const CLogCapture log;
    const CSettings settings(kFileName);
    EXPECT_EQ(settings.GetPathDatabase(), "");
    EXPECT_EQ(settings.GetPathCsvDropFolder(), "");
    EXPECT_EQ(settings.GetPathSqliteCmd(), "/usr/bin/sqlite3");
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "GetPathDatabase Failed to read settings from file:.//korvelwallserversetup.ini",
                  "GetPathCsvDropFolder Failed to read settings from "
                  "file:.//korvelwallserversetup.ini"}));
}

TEST_F(SettingsTest, AnEmptyShellPathNamesItsOwnGetter) {
    WriteFile(kFileName, "[KorvelWallServer]\nPathSqliteCmd=\n");
    const CLogCapture log;
    EXPECT_EQ(CSettings(kFileName).GetPathSqliteCmd(), "");
    EXPECT_EQ(
        log.Lines(),
        std::vector<std::string>{
            "GetPathSqliteCmd Failed to read settings from file:.//korvelwallserversetup.ini"});
}

TEST_F(SettingsTest, AValueLongerThan255CharactersIsCutTo255WithoutAMessage) {
    // 300 characters in all, the slash included, of which the first 255 remain.
    const std::string sLong = "/" + std::string(299, 'a');
    WriteFile(kFileName, "[KorvelWallServer]\nPathDatabase=" + sLong + "\n");
    const CLogCapture log;
    EXPECT_EQ(CSettings(kFileName).GetPathDatabase(), sLong.substr(0, 255));
    EXPECT_TRUE(log.Lines().empty());
}

// The limit counts characters, not bytes. In UTF-8 each ä takes two bytes, so 254 letters and one
// ä are 255 characters in 256 bytes; a cut after 255 bytes would leave half an ä.
TEST_F(SettingsTest, TheCutNeverSplitsACharacter) {
    const std::string sLong = std::string(254, 'a') + "ää";
    WriteFile(kFileName, "[KorvelWallServer]\nPathDatabase=" + sLong + "\n");
    EXPECT_EQ(CSettings(kFileName).GetPathDatabase(), std::string(254, 'a') + "ä");
}

TEST_F(SettingsTest, ANonAsciiPathIsReadBackUnchanged) {
    const CSettings settings(kFileName);
    settings.SetPathDatabase("/srv/Gedenkstätte/Ehrenmal – данные");
    EXPECT_EQ(settings.GetPathDatabase(), "/srv/Gedenkstätte/Ehrenmal – данные");
}

// Only the key that was set is written. The other settings keep coming from the defaults, so the
// file does not freeze their current values.
TEST_F(SettingsTest, ASetterOnAnAbsentFileCreatesTheSectionWithThatOneKey) {
    const CSettings settings(kFileName);
    settings.SetPathCsvDropFolder("/srv/drop");
    EXPECT_EQ(ReadFile(kFileName), "[KorvelWallServer]\nPathCsvDropFolder=/srv/drop\n");
    EXPECT_EQ(settings.GetPathCsvDropFolder(), "/srv/drop");
    EXPECT_EQ(settings.GetPathDatabase(), "../database");
}

// New keys are added at the end of the section, so the file shows them in the order of the calls.
TEST_F(SettingsTest, EverySetterWritesItsOwnKey) {
    const CSettings settings(kFileName);
    settings.SetPathDatabase("/a");
    settings.SetPathCsvDropFolder("/b");
    settings.SetPathSqliteCmd("/c");
    EXPECT_EQ(ReadFile(kFileName),
              "[KorvelWallServer]\nPathDatabase=/a\nPathCsvDropFolder=/b\nPathSqliteCmd=/c\n");
}

TEST_F(SettingsTest, SnapshotsKeptIsAWholeNumberUpToAHundredAndOtherwiseTheDefaultWithAWarning) {
    struct Case {
        const char* sLine;
        int iKept;
        std::vector<std::string> asLog;
    };
    // The percent sign marks where the rejected value goes. It may occur only once, as the lambda
    // below splits the text at the first one.
    const std::string sWarning = "GetSnapshotsKept: '%' in .//korvelwallserversetup.ini is not a "
                                 "whole number from 0 to 100; the default 5 is used";
    auto warning = [&sWarning](const std::string& sValue) {
        return sWarning.substr(0, sWarning.find('%')) + sValue +
               sWarning.substr(sWarning.find('%') + 1);
    };
    // The accepted forms show that key names ignore case, that quotes are stripped and that
    // leading zeros are allowed. The range includes both 0 and 100. A number too large for a
    // 32-bit int gets the warning like any other bad value, and an empty one logs two lines: the
    // failed read and then the warning.
    const Case cases[] = {
        {"SnapshotsKept=3", 3, {}},
        {"snapshotskept = 0", 0, {}},
        {"SnapshotsKept=\"007\"", 7, {}},
        {"SnapshotsKept=100", 100, {}},
        {"SnapshotsKept=101", 5, {warning("101")}},
        {"SnapshotsKept=-1", 5, {warning("-1")}},
        {"SnapshotsKept=2.5", 5, {warning("2.5")}},
        {"SnapshotsKept=five", 5, {warning("five")}},
        {"SnapshotsKept=99999999999", 5, {warning("99999999999")}},
        {"SnapshotsKept=",
         5,
         {"GetSnapshotsKept Failed to read settings from file:.//korvelwallserversetup.ini",
          warning("")}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sLine);
        WriteFile(kFileName, std::string("[KorvelWallServer]\n") + testCase.sLine + "\n");
        const CLogCapture log;
        const CSettings settings(kFileName);
        EXPECT_EQ(settings.GetSnapshotsKept(), testCase.iKept);
        // Compared before Read() is called, so the log holds the messages of the one getter call
        // alone.
        EXPECT_EQ(log.Lines(), testCase.asLog);
        // All settings at once give the count as its getter does.
        EXPECT_EQ(settings.Read().sSnapshotsKept, std::to_string(testCase.iKept));
    }
}

TEST_F(SettingsTest, SetSnapshotsKeptWritesTheNumberAndOnlyAChangedSettingIsWritten) {
    const CSettings settings(kFileName);
    settings.SetSnapshotsKept(2);
    EXPECT_EQ(ReadFile(kFileName), "[KorvelWallServer]\nSnapshotsKept=2\n");
    EXPECT_EQ(settings.GetSnapshotsKept(), 2);

    CSettingsPaths changed = settings.Read();
    changed.sSnapshotsKept = "0";
    // Two equal sets of settings lead to no write.
    EXPECT_FALSE(settings.WriteChanged(settings.Read(), settings.Read()).bChanged);
    EXPECT_TRUE(settings.WriteChanged(settings.Read(), changed).bChanged);
    // The paths in both sets are defaults that the file does not hold. They are equal, so they are
    // not written, and the count remains the only key.
    EXPECT_EQ(ReadFile(kFileName), "[KorvelWallServer]\nSnapshotsKept=0\n");
}

TEST_F(SettingsTest, AFailedWriteIsLoggedAndTheOldValueStays) {
    const CLogCapture log;
    // The folder does not exist and a setter does not create it, so each of the three writes
    // fails. The setters report this in the log and do not throw.
    const CSettings settings("missing-folder/korvelwallserversetup.ini");
    settings.SetPathDatabase("/a");
    settings.SetPathCsvDropFolder("/b");
    settings.SetPathSqliteCmd("/c");
    // Each failure is the line that names it and one that says why.
    const std::string sWhy = "missing-folder/korvelwallserversetup.ini: No such file or directory";
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"SetPathDatabase Failed to write settings to "
                                        "file:missing-folder/korvelwallserversetup.ini",
                                        sWhy,
                                        "SetPathCsvDropFolder Failed to write settings to "
                                        "file:missing-folder/korvelwallserversetup.ini",
                                        sWhy,
                                        "SetPathSqliteCmd Failed to write settings to "
                                        "file:missing-folder/korvelwallserversetup.ini",
                                        sWhy}));
    // With no file there is nothing to read, so the value is still the default and not the /a that
    // could not be stored.
    EXPECT_EQ(settings.GetPathDatabase(), "../database");
}

} // namespace
