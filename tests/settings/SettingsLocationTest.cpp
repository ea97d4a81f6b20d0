/*
 * Checks how the two kinds of settings location turn relative paths into the paths the server
 * uses. A location in the working directory hands relative paths back unchanged, while one made
 * from a config file puts that file's folder in front of them; absolute paths stay as they are in
 * both.
 */
#include "settings/SettingsLocation.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingsLocationTest, PathsAreTakenFromTheWorkingDirectoryOrFromTheConfigFilesFolder) {
    const CTempFolder folder;
    // Has to be in place before the cases are built, because a relative config file is made
    // absolute against the working directory of that moment.
    const CWorkingDirectory workingDirectory(folder.Path());
    const std::string sWorking = folder.Path().string();
    struct Case {
        const char* sCondition;
        CSettingsLocation location;
        std::string sFileName;
        std::string sFullFileName;
        std::string sRelative; // what "../database" becomes
        std::string sEmpty;    // what "" becomes
        std::string sBareName; // what "sqlite3" becomes
    };
    // Only the file's own path is tidied: etc/./server.ini loses its dot, but ../database is
    // joined as it stands and keeps its two dots. An empty path becomes the folder itself, without
    // a slash at the end.
    const Case cases[] = {
        {"the working directory's file",
         CSettingsLocation::InWorkingDirectory(".//korvelwallserversetup.ini"),
         ".//korvelwallserversetup.ini", sWorking + "/korvelwallserversetup.ini", "../database", "",
         "sqlite3"},
        {"an absolute --config", CSettingsLocation::ConfigFile("/etc/korvelwall/server.ini"),
         "/etc/korvelwall/server.ini", "/etc/korvelwall/server.ini", "/etc/korvelwall/../database",
         "/etc/korvelwall", "/etc/korvelwall/sqlite3"},
        {"a relative --config, made absolute at once",
         CSettingsLocation::ConfigFile("etc/./server.ini"), sWorking + "/etc/server.ini",
         sWorking + "/etc/server.ini", sWorking + "/etc/../database", sWorking + "/etc",
         sWorking + "/etc/sqlite3"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        EXPECT_EQ(testCase.location.FileName(), testCase.sFileName);
        EXPECT_EQ(testCase.location.FullFileName(), testCase.sFullFileName);
        EXPECT_EQ(testCase.location.Resolve("../database"), testCase.sRelative);
        EXPECT_EQ(testCase.location.Resolve(""), testCase.sEmpty);
        EXPECT_EQ(testCase.location.Resolve("sqlite3"), testCase.sBareName);
        EXPECT_EQ(testCase.location.Resolve("/srv/korvelwall/database"),
                  "/srv/korvelwall/database");
    }
}

} // namespace
