/*
 * Checks that CreateTempFile puts the given bytes into a new file in the folder TMPDIR names and
 * returns its absolute path, and that RemoveFile deletes files but not folders. The tests that
 * create files first point TMPDIR into a folder of their own, so that what they find there is
 * theirs.
 */
#include "platform/TempFile.h"
#include "ProcessState.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <set>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(TempFile, HoldsTheDataByteForByteInTheTemporaryFolder) {
    const CTempFolder folder;
    const CEnvironmentVariable tmpdir("TMPDIR", folder.Path().string());
    // The last text has a NUL inside. Its s suffix keeps the length of the literal, where a
    // conversion from a plain character pointer would stop at the NUL.
    const std::string cases[] = {
        "",
        "drop table if exists csvroll;\n.mode csv\n.separator |\n",
        "CRLF stays\r\nLF stays\nno line end",
        "\xEF\xBB\xBF byte order mark kept, NUL \0 kept, Gedenkstätte"s,
    };
    for (const auto& sData : cases) {
        SCOPED_TRACE(sData);
        const std::string sPath = CreateTempFile("korvel_wall_sever_", ".tmp", sData);
        EXPECT_EQ(ReadFile(sPath), sData);
        EXPECT_EQ(fs::path(sPath).parent_path(), folder.Path());
        EXPECT_TRUE(std::regex_match(fs::path(sPath).filename().string(),
                                     std::regex("korvel_wall_sever_[A-Za-z0-9]{6}\\.tmp")));
        // Only the owner may read or write the file, whatever data it holds.
        EXPECT_EQ(fs::status(sPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(TempFile, EveryCallMakesANewFile) {
    const CTempFolder folder;
    const CEnvironmentVariable tmpdir("TMPDIR", folder.Path().string());
    std::set<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        paths.insert(CreateTempFile("korvel_wall_sever_", ".tmp", std::to_string(i)));
    }
    // The set drops repeated paths, so 20 entries mean 20 different names. The count of the folder
    // shows that nothing else was left there.
    EXPECT_EQ(paths.size(), 20u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 20);
}

TEST(TempFile, ARelativeTemporaryFolderGivesAnAbsolutePath) {
    const CTempFolder folder;
    fs::create_directory(folder.Path() / "tmp");
    const CWorkingDirectory workingDirectory(folder.Path());
    const CEnvironmentVariable tmpdir("TMPDIR", "tmp");
    const std::string sPath = CreateTempFile("korvel_wall_sever_", ".tmp", "x");
    // The expected folder is taken from current_path, which has symbolic links resolved; the path
    // of the test folder may still contain some. An absolute result stays valid when the working
    // directory changes.
    EXPECT_EQ(fs::path(sPath).parent_path(), fs::current_path() / "tmp");
}

TEST(TempFile, AMissingTemporaryFolderFailsAtTheFirstStep) {
    const CTempFolder folder;
    const CEnvironmentVariable tmpdir("TMPDIR", folder / "missing");
    try {
        CreateTempFile("korvel_wall_sever_", ".tmp", "x");
        ADD_FAILURE() << "created";
    } catch (const CTempFileError& error) {
        // The step tells a missing folder from a failure to create or write the file. The folder
        // is not created on the way either.
        EXPECT_EQ(error.Step(), ETempFileStep::FindFolder);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(TempFile, RemoveFileRemovesFilesOnly) {
    const CTempFolder folder;
    WriteFile(folder / "script.tmp", "x");
    fs::create_directory(folder / "folder");
    // The order matters: the second removal of script.tmp fails because the first one succeeded.
    const std::pair<std::string, std::error_code> cases[] = {
        {"script.tmp", {}},
        {"script.tmp", std::make_error_code(std::errc::no_such_file_or_directory)},
        {"folder", std::make_error_code(std::errc::is_a_directory)},
    };
    for (const auto& [sName, expected] : cases) {
        SCOPED_TRACE(sName);
        EXPECT_EQ(RemoveFile(folder / sName), expected);
    }
    EXPECT_FALSE(fs::exists(folder / "script.tmp"));
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
}

} // namespace
