/*
 * Puts one odd entry at a time into a drop or database folder, starts a CCsvLoader on it and
 * checks that the entry is named in the log while the databases and a folder outside stay as they
 * were. CUntrustedIntake builds those folders, the mappings and a clock the test can move. A table
 * of cases supplies the entry, the shell to run, the expected log line and, where needed, a way to
 * take the entry away. The same loop then delivers a good roll to the same loader and polls until
 * it is imported.
 */
#include "DatabaseDump.h"
#include "DatabaseFolder.h"
#include "FolderSnapshot.h"
#include "IntakeFolders.h"
#include "LogCapture.h"
#include "ProcessState.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "TestClock.h"
#include "database/Database.h"
#include "intake/ClaimFolder.h"
#include "intake/CsvLoader.h"
#include "snapshots/Snapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWw1 = "korvel_ww1.sl3";
constexpr const char* kGoodRoll = "ID|Last\n1|Smith\n2|Brown\n";
// What kSelectRoll must return after kGoodRoll was imported. It has no row 7, so a match also
// shows that the roll from the constructor was replaced and not merely added to.
const std::vector<std::string> kGoodRows = {"1|Smith", "2|Brown"};
// Joins the columns with the same bar as kGoodRows, and sorts by id so that the two vectors can be
// compared in order.
constexpr const char* kSelectRoll = "select id || '|' || last_name from nominalroll order by id";
constexpr int kShortBusyTimeout = 100;

// A conflict whose roll already holds a name with a poppy, roll.csv mapped to its nominal roll and
// honours.csv to its honours, snapshots on; beside it a folder "outside" that no import may
// touch, with a roll and a secret in it.
class CUntrustedIntake : public CIntakeFolders {
public:
    CUntrustedIntake() {
        MakeRollDatabase(kWw1);
        // Every access of the server gives a database user version 1; these have it already.
        RunSql(Roll(kWw1), "insert into nominalroll (id, last_name) values (7, 'Old');"
                           "insert into wall values (7, 1, 42, '2026-11-11');"
                           "PRAGMA user_version = 1;");
        RunSql(DatabaseFolder() + "/metadata.sl3", "PRAGMA user_version = 1;");
        Map("roll.csv", kWw1, "nominalroll", "ID,Last", "id,last_name");
        Map("honours.csv", kWw1, "honours", "ID,Award", "id,award");
        fs::create_directory(Outside());
        WriteFile(Outside() + "/roll.csv", "ID|Last\n66|Outsider\n");
        WriteFile(Outside() + "/secret.txt", "not for the log\n");
        // This is a real roll database, so a mapping that reaches it through a link can be refused
        // only for where it lies, not for what it holds.
        CreateRollDatabase(Outside() + "/elsewhere.sl3");
    }

    std::string Outside() const { return *this / "outside"; }
    std::string Marker() const { return *this / "a command ran"; }

    // Each call builds a new loader with its own database and snapshot objects, but all of them
    // take their time from m_clock, so Advance() moves the time a loader sees. The loader must not
    // outlive this object, and the test therefore declares it after the intake.
    CCsvLoader Loader(const std::string& sShell) {
        return CCsvLoader(DropFolder(),
                          std::make_shared<CDatabase>(sShell, DatabaseFolder(), kShortBusyTimeout),
                          m_clock.Function(), {},
                          std::make_shared<CSnapshots>(DatabaseFolder(), 5, kShortBusyTimeout));
    }
    void Advance(CTestClock::Clock::duration duration) { m_clock.Advance(duration); }

    // What lies in the database folder, but for the snapshots an import may take.
    CFolderSnapshot DatabaseFiles() const {
        CFolderSnapshot files = SnapshotOf(DatabaseFolder());
        // The name `snapshots` is left out only while it is a folder. If an import created a plain
        // file of that name, as a database that did not exist before, the file stays in the
        // listing and the comparison fails.
        const bool bSnapshotFolder = fs::is_directory(DatabaseFolder() + "/snapshots");
        std::erase_if(files, [bSnapshotFolder](const auto& entry) {
            return entry.first.starts_with("snapshots/") ||
                   (bSnapshotFolder && entry.first == "snapshots");
        });
        return files;
    }
    // An overload without arguments would hide the base class's Roll(name) for callers, so the
    // using declaration below brings that one back into view.
    std::vector<std::string> Roll() const { return SelectTexts(Roll(kWw1), kSelectRoll); }
    using CIntakeFolders::Roll;

private:
    CTestClock m_clock;
};

// Whether the line is the pattern, where each "*" in the pattern stands for any text.
bool MatchesPattern(std::string_view sLine, std::string_view sPattern) {
    // The text before the first star must be a prefix of the line. The rest of the pattern is then
    // tried by recursion at each later position, so several stars work too.
    const auto iStar = sPattern.find('*');
    if (iStar == std::string_view::npos) {
        return sLine == sPattern;
    }
    if (!sLine.starts_with(sPattern.substr(0, iStar))) {
        return false;
    }
    const std::string_view sRest = sPattern.substr(iStar + 1);
    // The prefix takes iStar bytes, so the search starts right behind it. For `a*c` and `abbc` it
    // tries `bbc`, `bc` and `c`, and matches at i = 3. The end position is included because a star
    // at the end of the pattern leaves an empty rest, which equals only the empty text there.
    for (std::size_t i = iStar; i <= sLine.size(); ++i) {
        if (MatchesPattern(sLine.substr(i), sRest)) {
            return true;
        }
    }
    return false;
}

TEST(UntrustedEntries, AnEntryThatCouldReachFurtherIsNamedAndLeftAndTheNextGoodFileImports) {
    struct Case {
        const char* sCondition;
        // Puts the entry in place before the loader starts; returns the shell to use.
        std::function<std::string(CUntrustedIntake&)> prepare;
        // The line that names it, as LinesMatch takes it; none when nothing is refused.
        std::function<std::string(const CUntrustedIntake&)> line;
        // Imports wait until the entry is gone: take it away.
        std::function<void(const CUntrustedIntake&)> remove = {};
    };
    // The helpers below capture this lambda and their arguments by value, because the functions
    // they return run later, from the loop over the cases.
    const auto claimFolder = [](const CUntrustedIntake& intake) {
        return intake.Drop(CClaimFolder::kName);
    };
    const auto claimFolderLine = [claimFolder](const char* sWhat) {
        return [claimFolder, sWhat](const CUntrustedIntake& intake) {
            return "the claim folder " + claimFolder(intake) + " is " + sWhat + ", not a folder *";
        };
    };
    const auto removeClaimFolder = [claimFolder](const CUntrustedIntake& intake) {
        // Removing a symbolic link with fs::remove takes away the link and not what it leads to,
        // so the database folder and the outside folder survive this step.
        fs::remove(claimFolder(intake));
    };
    const auto linkedRoll = [](const char* sTarget) {
        return [sTarget](CUntrustedIntake& intake) {
            // A target that starts with a slash is used as it stands, such as `/etc`. Another one
            // is taken as a name in the outside folder: `roll.csv` becomes the outside folder's
            // roll.csv.
            fs::create_symlink(sTarget[0] == '/' ? std::string(sTarget)
                                                 : intake.Outside() + "/" + sTarget,
                               intake.Drop("roll.csv"));
            return std::string("/usr/bin/sqlite3");
        };
    };
    const auto notRegularLine = [](const char* sKind) {
        return [sKind](const CUntrustedIntake& intake) {
            return intake.Drop("roll.csv") + " is " + sKind +
                   "; the server imports only regular files and leaves it where it is";
        };
    };
    // The content is a std::string and not a C string, so that a NUL byte inside it reaches the
    // file.
    const auto delivered = [](const std::string& sContent) {
        return [sContent](CUntrustedIntake& intake) {
            WriteOldFile(intake.Drop("roll.csv"), sContent);
            return std::string("/usr/bin/sqlite3");
        };
    };
    const auto mappedInto = [](const char* sName, const char* sDatabase, const char* sColumns,
                               const char* sContent) {
        // Only pointers are copied here, so the arguments must live as long as the cases do.
        // String literals and the constants above satisfy this.
        return [=](CUntrustedIntake& intake) {
            intake.Map(sName, sDatabase, "nominalroll", sColumns, "id,last_name");
            WriteOldFile(intake.Drop(sName), sContent);
            return std::string("/usr/bin/sqlite3");
        };
    };
    std::vector<Case> cases = {
        {"the claim folder's name as a link to the database folder",
         [](CUntrustedIntake& intake) {
             // A file moved aside through this link would land among the databases, which the
             // comparison of DatabaseFiles() would show.
             fs::create_symlink(intake.DatabaseFolder(), intake.Drop(CClaimFolder::kName));
             WriteOldFile(intake.Drop("roll.csv"), kGoodRoll);
             return std::string("/usr/bin/sqlite3");
         },
         claimFolderLine("a symbolic link"), removeClaimFolder},
        {"the claim folder's name as a link elsewhere",
         [](CUntrustedIntake& intake) {
             // The same for the outside folder: a file moved through the link would change its
             // snapshot.
             fs::create_symlink(intake.Outside(), intake.Drop(CClaimFolder::kName));
             WriteOldFile(intake.Drop("roll.csv"), kGoodRoll);
             return std::string("/usr/bin/sqlite3");
         },
         claimFolderLine("a symbolic link"), removeClaimFolder},
        {"the claim folder's name as a plain file",
         [](CUntrustedIntake& intake) {
             WriteFile(intake.Drop(CClaimFolder::kName), "x");
             WriteOldFile(intake.Drop("roll.csv"), kGoodRoll);
             return std::string("/usr/bin/sqlite3");
         },
         claimFolderLine("a regular file"), removeClaimFolder},
        {"a mapped name as a link to a file outside", linkedRoll("roll.csv"),
         notRegularLine("a symbolic link")},
        {"a mapped name as a link to /dev/zero", linkedRoll("/dev/zero"),
         notRegularLine("a symbolic link")},
        {"a mapped name as a link to a folder", linkedRoll("/etc"),
         notRegularLine("a symbolic link")},
        {"a mapped name as a named pipe",
         [](CUntrustedIntake& intake) {
             // Opening a pipe for reading normally blocks until someone opens it for writing, and
             // nobody does here. A loader that simply opened the file would hang the test instead
             // of failing it.
             EXPECT_EQ(::mkfifo(intake.Drop("roll.csv").c_str(), 0600), 0);
             return std::string("/usr/bin/sqlite3");
         },
         notRegularLine("a named pipe (FIFO)")},
        {"a named pipe swapped in for the claimed file while the shell reads it",
         [](CUntrustedIntake& intake) {
             WriteOldFile(intake.Drop("roll.csv"), kGoodRoll);
             const std::string sClaimed = intake.Drop(CClaimFolder::kName) + "/roll.csv";
             // The wrapper acts before the real shell runs, when the loader has already moved the
             // file to the claim folder. The file `swapped` records that the exchange was made, so
             // it happens on the first run only. Without it each retry would meet a new pipe and
             // the good roll at the end could never be imported. The single quotes keep paths with
             // spaces in one piece.
             return intake.ShellWrapper("swap-in-a-pipe-then-sqlite3",
                                        "if [ ! -e '" + intake / "swapped" + "' ]; then touch '" +
                                            intake / "swapped" + "'; mv '" + sClaimed + "' '" +
                                            intake / "taken away.csv" + "'; mkfifo '" + sClaimed +
                                            "'; fi");
         },
         [](const CUntrustedIntake& intake) {
             return "CsvLoader found file:" + intake.Drop("roll.csv") +
                    " changed while it was imported; it is imported once left alone";
         }},
        {"a trigger of the roll database that calls the shell's edit()",
         [](CUntrustedIntake& intake) {
             // The trigger fires on honours and not on nominalroll, so this case delivers
             // honours.csv, and the good roll at the end is imported without setting it off. If
             // edit() existed in the import's connection, its second argument would run as a
             // command and create the marker.
             RunSql(intake.Roll(kWw1), "CREATE TRIGGER run AFTER INSERT ON honours BEGIN SELECT "
                                       "edit('x', 'touch \"" +
                                           intake.Marker() + "\"'); END;");
             WriteOldFile(intake.Drop("honours.csv"), "ID|Award\n1|MC\n");
             return std::string("/usr/bin/sqlite3");
         },
         [](const CUntrustedIntake&) {
             return std::string("exception import csv file korvel_ww1.sl3: *no such function: "
                                "edit*");
         }},
        {"a ~/.sqliterc that runs commands",
         [](CUntrustedIntake& intake) {
             // The sqlite3 shell reads this file when it starts unless told otherwise. Both
             // commands that run a program are tried, and either would leave the marker. No line
             // is expected, as the roll itself is good and may be imported at once.
             WriteFile(intake / ".sqliterc", ".shell touch '" + intake.Marker() +
                                                 "'\n.system touch '" + intake.Marker() + "'\n");
             WriteOldFile(intake.Drop("roll.csv"), kGoodRoll);
             return std::string("/usr/bin/sqlite3");
         },
         {}},
        {"a roll database that is a link out of the database folder",
         [mappedInto](CUntrustedIntake& intake) {
             fs::create_symlink(intake.Outside() + "/elsewhere.sl3", intake.Roll("elsewhere.sl3"));
             // The helper returns a function, which is called at once: it adds the mapping and the
             // file to the link made above and returns the shell's path.
             return mappedInto("elsewhere.csv", "elsewhere.sl3", "ID,Last", kGoodRoll)(intake);
         },
         [](const CUntrustedIntake& intake) {
             return intake.Roll("elsewhere.sl3") + " leads out of the folder " +
                    intake.DatabaseFolder() + " (to " + intake.Outside() +
                    "/elsewhere.sl3); the server imports only into databases inside it";
         }},
        {"a mapping to a roll database that does not exist",
         mappedInto("missing.csv", "snapshots", "ID,Last", kGoodRoll),
         [](const CUntrustedIntake& intake) {
             // The mapping uses the name of the folder that holds the snapshots. A file created
             // under that name would keep the later good import from having its snapshot folder,
             // which the last check of the loop looks for.
             return "the roll database " + intake.Roll("snapshots") +
                    " does not exist; an import creates none";
         }},
        {"a quoted mapped column the header lacks",
         mappedInto("quoted.csv", kWw1, "ID,\"Surname\"", kGoodRoll),
         [](const CUntrustedIntake& intake) {
             // The mapping holds the name in double quotes and the log line gives it without them.
             // SQLite can take a double-quoted name that matches no column as a string, so a
             // select alone might store the word Surname in each row instead of failing.
             return "the header of " + intake.Drop("quoted.csv") +
                    " lacks the mapped column Surname";
         }},
        {"an SQL keyword as a mapped column the header lacks",
         mappedInto("keyword.csv", kWw1, "ID,CURRENT_DATE", kGoodRoll),
         [](const CUntrustedIntake& intake) {
             // Unquoted, this word is an SQL expression for today's date, so a query would succeed
             // without any such column in the file.
             return "the header of " + intake.Drop("keyword.csv") +
                    " lacks the mapped column CURRENT_DATE";
         }},
        {"a header that names a mapped column twice", delivered("ID|Last|id\n1|Smith|2\n"),
         [](const CUntrustedIntake& intake) {
             // The header is `ID|Last|id`. Names are compared without regard to case, so ID and id
             // count as the same column, which gives 2.
             return "the header of " + intake.Drop("roll.csv") +
                    " names the mapped column ID 2 times";
         }},
        {"a NUL byte", delivered(std::string("ID|Last\n1|Smith\n2|Bro\0wn\n", 25)),
         [](const CUntrustedIntake& intake) {
             // The content is built with an explicit length of 25 bytes: 8 for the header, 8 for
             // the first row and 9 for the second, NUL included. Without the length the string
             // would end at the NUL.
             return "line 3 of " + intake.Drop("roll.csv") +
                    " holds a NUL byte, at which the shell would cut its field short";
         }},
        {"a first line of a megabyte",
         [](CUntrustedIntake& intake) {
             // The header line has 8 + 1048576 bytes, far beyond the 65536 named in the expected
             // line.
             WriteOldFile(intake.Drop("roll.csv"),
                          "ID|Last|" + std::string(1 << 20, 'x') + "\n1|Smith|x\n");
             return std::string("/usr/bin/sqlite3");
         },
         [](const CUntrustedIntake& intake) {
             return "the first line of " + intake.Drop("roll.csv") +
                    " is longer than 65536 bytes, too long for a header";
         }},
    };
    // Only root can give a folder to another user.
    if (::geteuid() == 0) {
        // The case is added only when it can be set up, so a run as another user tests the
        // remaining cases and does not fail here.
        cases.push_back({"the claim folder's name as a folder of another user",
                         [](CUntrustedIntake& intake) {
                             fs::create_directory(intake.Drop(CClaimFolder::kName));
                             const passwd* pNobody = ::getpwnam("nobody");
                             EXPECT_NE(pNobody, nullptr);
                             EXPECT_EQ(::chown(intake.Drop(CClaimFolder::kName).c_str(),
                                               pNobody->pw_uid, pNobody->pw_gid),
                                       0);
                             WriteOldFile(intake.Drop("roll.csv"), kGoodRoll);
                             return std::string("/usr/bin/sqlite3");
                         },
                         claimFolderLine("a folder of user `nobody`"), removeClaimFolder});
    }
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        CUntrustedIntake intake;
        // The shell's start-up file is the user's, found by HOME.
        const CEnvironmentVariable home("HOME", intake / "");
        // The entry must be in place before the states below are recorded, because it is part of
        // what has to stay unchanged, such as the added trigger or a link in the database folder.
        const std::string sShell = testCase.prepare(intake);
        const CDatabaseDump rollBefore = DumpDatabase(intake.Roll(kWw1));
        const CFolderSnapshot databaseBefore = intake.DatabaseFiles();
        const CFolderSnapshot outsideBefore = SnapshotOf(intake.Outside());
        const std::vector<std::string> asDropBefore = intake.DropFolderNames();
        // The capture starts before the loader exists. The expected line has to appear while the
        // loader is constructed, since nothing polls before it is looked for.
        const CLogCapture log;
        CCsvLoader loader = intake.Loader(sShell);
        if (testCase.line) {
            const auto asLine = log.Lines();
            const std::string sPattern = testCase.line(intake);
            EXPECT_TRUE(std::any_of(
                asLine.begin(), asLine.end(),
                [&](const std::string& sLine) { return MatchesPattern(sLine, sPattern); }))
                << sPattern << "\n"
                << testing::PrintToString(asLine);
            EXPECT_EQ(DumpDatabase(intake.Roll(kWw1)), rollBefore);
            EXPECT_EQ(intake.DatabaseFiles(), databaseBefore);
            // The delivered file must again be in the drop folder under its own name, even in the
            // case where it had already been moved aside.
            EXPECT_EQ(intake.DropFolderNames(), asDropBefore);
        }
        // This stands outside the block above so that it also covers the start-up file, the case
        // without an expected line.
        EXPECT_FALSE(fs::exists(intake.Marker()));
        EXPECT_EQ(SnapshotOf(intake.Outside()), outsideBefore);
        for (const auto& sLine : log.Lines()) {
            // The 40 bytes leave room for the note that a shortened line ends with. The message is
            // cut to 100 bytes so that a failure does not print a megabyte.
            EXPECT_LE(sLine.size(), kLongestLogLine + 40) << sLine.substr(0, 100);
        }

        // Only the cases that occupy the claim folder's name need this. Elsewhere the entry may
        // stay, and the good roll must be imported beside it or under its name.
        if (testCase.remove) {
            testCase.remove(intake);
        }
        intake.Deliver("roll.csv", kGoodRoll);
        // A failure waits for its retry, a file that changed for its settle time.
        for (int i = 0; i < 3 && intake.Roll() != kGoodRows; ++i) {
            loader.PollDropFolder();
            intake.Advance(1min);
        }
        EXPECT_EQ(intake.Roll(), kGoodRows);
        EXPECT_FALSE(fs::exists(intake.Marker()));
        EXPECT_EQ(SnapshotOf(intake.Outside()), outsideBefore);
        // The snapshots still work: none of the entries stood in their way.
        EXPECT_TRUE(fs::is_directory(intake.DatabaseFolder() + "/snapshots/" + kWw1));
    }
}

} // namespace
