/*
 * Checks that a path is made absolute by working on its text: a relative path is joined to the
 * current directory, then dots, doubled slashes and a trailing slash are removed without a look at
 * the disk. Each test therefore first steps into a folder of its own.
 */
#include "platform/FullPath.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

struct Case {
    const char* sPath;
    std::string sExpected;
};

TEST(FullPath, ResolvesAgainstTheCurrentDirectoryAsText) {
    const CTempFolder folder;
    // "link/.." is the folder holding the link, not the parent of where the link points.
    std::filesystem::create_directories(folder.Path() / "target/deep");
    std::filesystem::create_directory_symlink(folder.Path() / "target/deep",
                                              folder.Path() / "link");
    std::filesystem::create_directory(folder.Path() / "work");
    const CWorkingDirectory workingDirectory(folder.Path() / "work");
    // Asked of the system and not built from folder.Path(), because the temporary folder's own
    // path may lead through a link that current_path() has already resolved.
    const std::string sWork = std::filesystem::current_path().string();
    const std::string sParent = std::filesystem::current_path().parent_path().string();

    // In "a/./b/../c" the dot is dropped and ".." takes back "b", which leaves "a/c". At the root
    // ".." has nothing to take back, so "/../srv" is "/srv". A backslash is an ordinary character
    // in a name.
    const Case cases[] = {
        {"", sWork},
        {".", sWork},
        {"./", sWork},
        {"csv", sWork + "/csv"},
        {"csv/", sWork + "/csv"},
        {"missing/folder", sWork + "/missing/folder"},
        {"a/./b/../c", sWork + "/a/c"},
        {"../database", sParent + "/database"},
        {"../link/..", sParent},
        {"back\\slash", sWork + "/back\\slash"},
        {"with blank", sWork + "/with blank"},
        {"/", "/"},
        {"///", "/"},
        {"/..", "/"},
        {"/../srv", "/srv"},
        {"//srv///data//", "/srv/data"},
        {"/srv/data/.", "/srv/data"},
        {"/srv/Gedenkstätte/данные", "/srv/Gedenkstätte/данные"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sPath);
        EXPECT_EQ(FullPath(testCase.sPath), testCase.sExpected);
    }
}

TEST(FullPath, WithoutACurrentDirectoryOnlyAbsolutePathsResolve) {
    const CTempFolder folder;
    std::filesystem::create_directory(folder.Path() / "gone");
    const CWorkingDirectory workingDirectory(folder.Path() / "gone");
    // Linux lets a process stand in a removed folder, but asking for the current directory then
    // fails. The empty path means that directory, so it fails too.
    std::filesystem::remove(folder.Path() / "gone");

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"csv", std::nullopt},
        {"", std::nullopt},
        {"/srv/./csv/", "/srv/csv"},
    };
    for (const auto& [sPath, expected] : cases) {
        SCOPED_TRACE(sPath);
        EXPECT_EQ(FullPath(sPath), expected);
    }
}

} // namespace
