/*
 * Checks how single INI values are read and written, first on plain text with the functions in
 * ini, then on disk through CIniFile. Section and key names match without regard to case, and the
 * first match decides. A write rewrites or adds the line of its key, adds the section if need be,
 * and leaves the other bytes alone. Reading gives nullopt for whatever cannot be found, and a
 * failed write leaves the place as it was.
 */
#include "platform/IniFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

struct ReadCase {
    const char* sName;
    std::string sText;
    // nullopt means that the key was not found; an empty string means that it is there with no
    // value.
    std::optional<std::string> expected;
};

TEST(IniFileRead, FindsValuesAsTheProfileFunctionsDo) {
    // Blanks around a name and a value are dropped, so "PathDatabase \t=  /data  " gives "/data".
    // One matching pair of quotes is then taken off, and blanks inside it stay; a lone quote
    // belongs to the value. The line is split at its first "=", so "PathDatabase=a=b" gives "a=b".
    // The search ends with the first matching section even if the key is missing there: with X=1
    // in the first and the key in the second, the result is nullopt.
    const ReadCase cases[] = {
        {"plain", "[KorvelWallServer]\nPathDatabase=/data\n", "/data"},
        {"CRLF line ends", "[KorvelWallServer]\r\nPathDatabase=/data\r\nOther=x\r\n", "/data"},
        {"lower-case names", "[korvelwallserver]\npathdatabase=/data\n", "/data"},
        {"blanks around names and =", "[ KorvelWallServer ]\n  PathDatabase \t=  /data  \n",
         "/data"},
        {"double-quoted value", "[KorvelWallServer]\nPathDatabase=\" /my data \"\n", " /my data "},
        {"single-quoted value", "[KorvelWallServer]\nPathDatabase='/data'\n", "/data"},
        {"unmatched quote kept", "[KorvelWallServer]\nPathDatabase=\"/data\n", "\"/data"},
        {"empty value", "[KorvelWallServer]\nPathDatabase=\n", ""},
        {"value with =", "[KorvelWallServer]\nPathDatabase=a=b\n", "a=b"},
        {"key in another section", "[Other]\nPathDatabase=/x\n[KorvelWallServer]\n", std::nullopt},
        {"no section", "PathDatabase=/x\n", std::nullopt},
        {"commented out", "[KorvelWallServer]\n;PathDatabase=/x\n", std::nullopt},
        {"first key wins", "[KorvelWallServer]\nPathDatabase=/a\nPATHDATABASE=/b\n", "/a"},
        {"first section wins", "[KorvelWallServer]\nX=1\n[KorvelWallServer]\nPathDatabase=/b\n",
         std::nullopt},
        {"last line without line end", "[KorvelWallServer]\nPathDatabase=/data", "/data"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[KorvelWallServer]\nPathDatabase=/data\n", "/data"},
        {"UTF-8 value unchanged", "[KorvelWallServer]\nPathDatabase=/srv/Gedenkstätte/данные\n",
         "/srv/Gedenkstätte/данные"},
        {"empty text", "", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        EXPECT_EQ(ini::FindValue(testCase.sText, "KorvelWallServer", "PathDatabase"),
                  testCase.expected);
    }
}

struct WriteCase {
    const char* sName;
    std::string sBefore;
    std::string sAfter;
};

TEST(IniFileWrite, ChangesOnlyTheKeyLine) {
    // A replaced line is written anew in the caller's spelling: "  pathdatabase = /old" becomes
    // "PathDatabase=/new", while its section line keeps its lower case. A new key goes after the
    // section's last line with content, so the blank line before the next section stays where it
    // was. New lines take the file's own line end. In the two CR cases the old last line is closed
    // with CR LF, which leaves its own CR in front, but the added lines end in LF because the file
    // had no CRLF.
    const WriteCase cases[] = {
        {"empty file gets the section and the key", "", "[KorvelWallServer]\nPathDatabase=/new\n"},
        {"existing key replaced in place",
         "[KorvelWallServer]\nPathDatabase=/old\nPathSqliteCmd=/usr/bin/sqlite3\n",
         "[KorvelWallServer]\nPathDatabase=/new\nPathSqliteCmd=/usr/bin/sqlite3\n"},
        {"key matched without regard to case", "[korvelwallserver]\n  pathdatabase = /old\n",
         "[korvelwallserver]\nPathDatabase=/new\n"},
        {"CRLF kept, comments kept byte for byte",
         "; settings of the wall server \r\n[KorvelWallServer]\r\n;  old: PathDatabase=/x\r\n"
         "PathDatabase=/old\r\n\r\n[Other]\r\nkey = value ; not a comment\r\n",
         "; settings of the wall server \r\n[KorvelWallServer]\r\n;  old: PathDatabase=/x\r\n"
         "PathDatabase=/new\r\n\r\n[Other]\r\nkey = value ; not a comment\r\n"},
        {"new key appended to its section, before the blank line",
         "[KorvelWallServer]\nPathSqliteCmd=/bin/sqlite3\n\n[Other]\nA=1\n",
         "[KorvelWallServer]\nPathSqliteCmd=/bin/sqlite3\nPathDatabase=/new\n\n[Other]\nA=1\n"},
        {"new key in a CRLF file gets CRLF", "[KorvelWallServer]\r\nA=1\r\n",
         "[KorvelWallServer]\r\nA=1\r\nPathDatabase=/new\r\n"},
        {"new section appended", "[Other]\nA=1\n",
         "[Other]\nA=1\n[KorvelWallServer]\nPathDatabase=/new\n"},
        {"new section after a last line without line end", "[Other]\nA=1",
         "[Other]\nA=1\n[KorvelWallServer]\nPathDatabase=/new\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[KorvelWallServer]\nPathDatabase=/old\n",
         "\xEF\xBB\xBF[KorvelWallServer]\nPathDatabase=/new\n"},
        // A last line that ends in a CR keeps it as its own: a bare LF would make a CRLF of it.
        {"last line ending in CR keeps it when the section is appended", "[KorvelWallServer\r",
         "[KorvelWallServer\r\r\n[KorvelWallServer]\nPathDatabase=/new\n"},
        {"last line ending in CR keeps it when the key is appended",
         "[KorvelWallServer]\nPathSqliteCmd=/bin/sqlite3\r",
         "[KorvelWallServer]\nPathSqliteCmd=/bin/sqlite3\r\r\nPathDatabase=/new\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const auto sWritten =
            ini::WithValue(testCase.sBefore, "KorvelWallServer", "PathDatabase", "/new");
        EXPECT_EQ(sWritten, testCase.sAfter);
        // Reading the value back shows that the line went where the search finds it, in the first
        // matching section and not in a later one.
        EXPECT_EQ(ini::FindValue(sWritten, "KorvelWallServer", "PathDatabase"), "/new");
    }
}

TEST(IniFile, WriteThenReadOnDiskKeepsEveryByteOfTheValue) {
    const CTempFolder folder;
    const CIniFile file(folder / "settings.ini");
    // The blank at the end and the inner quotes are the hard part. WriteValue stores the text as
    // given, so the caller adds the outer quotes; without them the read would drop the last blank.
    // The read takes off that outer pair and leaves the quotes around x.
    const std::string sValue = "/srv/Gedenkstätte/данные/ 'x' ";
    ASSERT_TRUE(file.WriteValue("KorvelWallServer", "PathDatabase", "\"" + sValue + "\""));
    EXPECT_EQ(file.ReadValue("KorvelWallServer", "PathDatabase"), sValue);
}

TEST(IniFile, WriteLeavesNoTemporaryFileBehind) {
    const CTempFolder folder;
    const CIniFile file(folder / "settings.ini");
    ASSERT_TRUE(file.WriteValue("KorvelWallServer", "PathDatabase", "/a"));
    // The first write creates the file and the second changes one that exists, so both ways are
    // covered. A file left over from either would show up as a second name in the listing.
    ASSERT_TRUE(file.WriteValue("KorvelWallServer", "PathCsvDropFolder", "/b"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(ReadFile(folder / "settings.ini"),
              "[KorvelWallServer]\nPathDatabase=/a\nPathCsvDropFolder=/b\n");
}

TEST(IniFile, WriteIntoAMissingFolderFailsAndCreatesNothing) {
    const CTempFolder folder;
    const CIniFile file(folder / "missing/settings.ini");
    // A write may create the file but not the folder above it, so a mistyped path gives an error
    // and not a new folder.
    EXPECT_FALSE(file.WriteValue("KorvelWallServer", "PathDatabase", "/a"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(IniFile, ReadOfAnAbsentFileGivesNothingAndCreatesNothing) {
    const CTempFolder folder;
    const CIniFile file(folder / "settings.ini");
    // The same answer as for a missing key: from ReadValue alone a caller cannot tell whether the
    // file or the key is absent.
    EXPECT_EQ(file.ReadValue("KorvelWallServer", "PathDatabase"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.ini"));
}

TEST(IniFile, AFolderInTheFilesPlaceReadsAsAbsentAndAWriteFailsWithTheReason) {
    // make puts something other than a regular file at the settings path, and writeError is the
    // reason the write has to give for refusing it.
    struct Case {
        const char* sCondition;
        std::function<void(const std::string&)> make;
        std::errc writeError;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& sPath) { std::filesystem::create_directory(sPath); },
         std::errc::is_a_directory},
        // Neither holds the read up: a pipe waits for a writer, the device never ends.
        {"a named pipe",
         [](const std::string& sPath) { ASSERT_EQ(::mkfifo(sPath.c_str(), 0600), 0); },
         std::errc::invalid_argument},
        {"a link to /dev/zero",
         [](const std::string& sPath) { std::filesystem::create_symlink("/dev/zero", sPath); },
         std::errc::invalid_argument},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CTempFolder folder;
        testCase.make(folder / "settings.ini");
        // symlink_status looks at the link itself and not at its target, so the last check would
        // notice a write that put a regular file in the link's place.
        const auto before = std::filesystem::symlink_status(folder / "settings.ini").type();
        const CIniFile file(folder / "settings.ini");
        EXPECT_EQ(file.ReadValue("KorvelWallServer", "PathDatabase"), std::nullopt);
        // nullopt says that no file could be read. A readable text without the section gives an
        // empty list from ini::KeysIn, so the two cases stay apart.
        EXPECT_EQ(file.ReadKeys("KorvelWallServer"), std::nullopt);
        const CWriteResult written = file.WriteValue("KorvelWallServer", "PathDatabase", "/a");
        // Two error codes are equal only if value and category both match, so the write has to
        // report its reason in the generic category, not just with the right number.
        EXPECT_EQ(written.Error(), std::make_error_code(testCase.writeError));
        EXPECT_EQ(std::filesystem::symlink_status(folder / "settings.ini").type(), before);
    }
}

TEST(IniFile, KeysAreThoseOfTheFirstMatchingSectionAsWritten) {
    // The first section that matches is the lower-case one. Its lines give "PathDatabase" without
    // the blanks around it, nothing for "not a key", which has no "=", and "Colour". The second
    // matching section is not merged in, so "Later" is missing from the result.
    const std::string sText = "; PathDatabase=/commented\n[Other]\nA=1\n[korvelwallserver]\n"
                              " PathDatabase = /a\nnot a key\nColour=red\n[KorvelWallServer]\n"
                              "Later=2\n";
    EXPECT_EQ(ini::KeysIn(sText, "KorvelWallServer"),
              (std::vector<std::string>{"PathDatabase", "Colour"}));
    EXPECT_EQ(ini::KeysIn(sText, "Missing"), std::vector<std::string>{});
}

TEST(IniFile, WriteKeepsThePermissionsOfAnExistingFile) {
    const CTempFolder folder;
    WriteFile(folder / "settings.ini", "[KorvelWallServer]\n");
    // Owner-only access is narrower than what a new file usually gets: with the common umask 022
    // that would be 0644. A write that put a new file in the old one's place without copying the
    // mode would thus open the settings to other users, and the check below would fail.
    std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    ASSERT_TRUE(CIniFile(folder / "settings.ini").WriteValue("KorvelWallServer", "A", "1"));
    EXPECT_EQ(std::filesystem::status(folder / "settings.ini").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace
