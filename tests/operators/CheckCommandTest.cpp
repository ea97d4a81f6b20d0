/*
 * Runs the server binary with `--check` on a small installation that has one thing wrong, and
 * compares its exit code and printed findings with what the case expects. CCheckedSetUp builds a
 * sound installation, a case's function then damages it, and RunCheck() starts the process and
 * splits its output into lines. Snapshots of the folders before and after the run show that the
 * check itself changed nothing. The last printed line is a summary, which the test recomputes from
 * the findings above it.
 */
#include "FolderSnapshot.h"
#include "IntakeFolders.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An upper limit for one run of the server. A process that hangs fails the test after a minute
// instead of blocking it.
constexpr int kWaitMilliseconds = 60000;

// A set-up a start-up finds sound: a database folder with metadata.sl3 and the roll database of
// one conflict whose nominal roll is mapped, a drop folder, a folder for temporary files and a
// settings file that names them and the shell.
class CCheckedSetUp {
public:
    CCheckedSetUp() {
        m_folders.MakeRollDatabase(kRoll);
        // The conflict's database_file must be the name of the roll database made above. Several
        // cases break exactly this tie, by removing, replacing or moving that file.
        RunSql(Metadata(), "insert into config values ('09:00', '17:00');"
                           "insert into conflict (name, database_file) values ('WW1', '" +
                               std::string(kRoll) + "');");
        // The file name given here identifies the mapping in the findings, as in "mapping of
        // `korvel_ww1.csv`".
        m_folders.Map("korvel_ww1.csv", kRoll, "nominalroll", "ID,Last", "id,last_name");
        // Cases that need another setting write this whole file anew, so they must repeat the
        // section and the paths they want to keep.
        WriteFile(SettingsFile(), "[KorvelWallServer]\nPathDatabase=" + DatabaseFolder() +
                                      "\nPathCsvDropFolder=" + m_folders.DropFolder() +
                                      "\nPathSqliteCmd=/usr/bin/sqlite3\n");
    }

    static constexpr const char* kRoll = "korvel_ww1.sl3";

    std::string DatabaseFolder() const { return m_folders.DatabaseFolder(); }
    std::string Metadata() const { return DatabaseFolder() + "/metadata.sl3"; }
    std::string Roll() const { return m_folders.Roll(kRoll); }
    std::string SettingsFile() const { return m_folders / "korvelwall.ini"; }
    // Gives the cases access to the folders for building paths and scripts. The set-up object
    // stays constant while the files it describes are changed.
    const CIntakeFolders& Folders() const { return m_folders; }

    // The folders that hold everything the check could touch.
    std::vector<fs::path> Roots() const {
        // The parents are taken and not the folders themselves, so that a file created beside the
        // database or drop folder is noticed as well.
        return {fs::path(DatabaseFolder()).parent_path(),
                fs::path(m_folders.DropFolder()).parent_path()};
    }

private:
    CIntakeFolders m_folders;
};

// The result of one run: the printed lines without their line breaks, the summary last, and the
// error output kept apart.
struct CCheckRun {
    int iExitCode = -1;
    std::vector<std::string> asLine;
    std::string sError;
};

CCheckRun RunCheck(const CCheckedSetUp& setUp, bool bUnprivileged) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited. Only the folder for temporary files is redirected,
    // into the set-up's own script folder.
    environment.insert("TMPDIR", QString::fromStdString(setUp.Folders().ScriptFolder()));
    process.setProcessEnvironment(environment);
    // This and the environment take effect when the process starts, so both must be set before
    // start() is called.
    if (bUnprivileged) {
        RunWithoutPrivileges(process);
    }
    process.start(KORVELWALL_SERVER_BINARY,
                  {"--check", "--config", QString::fromStdString(setUp.SettingsFile())});
    // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded here
    // and the function goes on with what it could read.
    EXPECT_TRUE(process.waitForFinished(kWaitMilliseconds));
    CCheckRun run{process.exitCode(), {}, process.readAllStandardError().toStdString()};
    std::istringstream output(process.readAllStandardOutput().toStdString());
    for (std::string sLine; std::getline(output, sLine);) {
        run.asLine.push_back(sLine);
    }
    return run;
}

TEST(CheckCommand, NamesWhatWouldFailAndCreatesOrChangesNoFile) {
    struct Case {
        const char* sName;
        // Damages the sound set-up. It gets a constant reference, as it changes files and
        // databases and not the object.
        std::function<void(const CCheckedSetUp&)> change;
        bool bUnprivileged;
        int iExitCode;
        // The line that names the finding; nothing for the sound set-up.
        std::function<std::string(const CCheckedSetUp&)> expectedLine;
    };
    // An empty expectedLine marks the sound set-up and selects the stricter checks in the loop. In
    // this table the exit code is 1 where an error is expected, and 0 where there is only a
    // warning or no finding to report.
    const Case cases[] = {
        {"a sound set-up", [](const CCheckedSetUp&) {}, false, 0, nullptr},
        {"a missing metadata.sl3", [](const CCheckedSetUp& setUp) { fs::remove(setUp.Metadata()); },
         false, 1,
         [](const CCheckedSetUp& setUp) {
             return "error: " + setUp.Metadata() + " does not exist; create it with: sqlite3 " +
                    setUp.Metadata() + " < schema/metadata.sql";
         }},
        {"a missing roll database", [](const CCheckedSetUp& setUp) { fs::remove(setUp.Roll()); },
         false, 1,
         [](const CCheckedSetUp& setUp) {
             return "error: conflict `WW1`: " + setUp.Roll() +
                    " does not exist; create it with: sqlite3 " + setUp.Roll() +
                    " < schema/roll.sql";
         }},
        {"a mapping to a table that does not exist",
         [](const CCheckedSetUp& setUp) {
             // The set-up has a single mapping, so the update needs no condition. The new name
             // differs from the real table `nominalroll` only by the underscore.
             RunSql(setUp.Metadata(), "update csv_database_name set table_name = 'nominal_roll';");
         },
         false, 1,
         [](const CCheckedSetUp&) {
             return std::string("error: mapping of `korvel_ww1.csv`: `korvel_ww1.sl3` has no "
                                "table `nominal_roll`; correct table_name, or create the table");
         }},
        {"a mapping whose column lists differ in length",
         [](const CCheckedSetUp& setUp) {
             // One column on the CSV side now faces the two of `id,last_name`, which gives the "1
             // and 2" in the finding.
             RunSql(setUp.Metadata(), "update csv_database_name set csv_col_names = 'ID';");
         },
         false, 1,
         [](const CCheckedSetUp&) {
             return std::string("error: mapping of `korvel_ww1.csv`: csv_col_names and "
                                "destination_col_names must name as many columns (1 and 2); the "
                                "server refuses the row");
         }},
        {"a mapping to columns the table lacks",
         [](const CCheckedSetUp& setUp) {
             // Both lists have three names, so the comparison of their lengths passes and the
             // columns themselves are examined. The table has `id`, so just the other two are
             // named, together in one finding.
             RunSql(setUp.Metadata(), "update csv_database_name set csv_col_names = 'ID,A,B', "
                                      "destination_col_names = 'id,medal,rank';");
         },
         false, 1,
         [](const CCheckedSetUp&) {
             return std::string("error: mapping of `korvel_ww1.csv`: table `nominalroll` of "
                                "`korvel_ww1.sl3` has no columns `medal`, `rank`; correct "
                                "destination_col_names");
         }},
        {"a roll database that is no database",
         [](const CCheckedSetUp& setUp) { WriteFile(setUp.Roll(), "not a database"); }, false, 1,
         [](const CCheckedSetUp& setUp) {
             // The file exists, so the failure appears only when it is read as a database. The end
             // of the line is SQLite's own wording, so a library that words it differently would
             // fail this case.
             return "error: mapping of `korvel_ww1.csv`: " + setUp.Roll() +
                    " cannot be read: File opened that is not a database file: file is not a "
                    "database";
         }},
        {"a conflict whose database file leads out of the folder",
         [](const CCheckedSetUp& setUp) {
             // Adds a second conflict and leaves the first one sound. No file is created at that
             // path: the name alone is enough for the finding.
             RunSql(setUp.Metadata(), "insert into conflict (name, database_file) values ('Up', "
                                      "'../up.sl3');");
         },
         false, 1,
         [](const CCheckedSetUp&) {
             return std::string("error: conflict `Up`: database_file must name a file inside "
                                "the database folder, not `../up.sl3`");
         }},
        {"a count of snapshots that is no number",
         [](const CCheckedSetUp& setUp) {
             // The value is replaced by a default and the server can still run, so this is a
             // warning and the exit code stays 0.
             WriteFile(setUp.SettingsFile(),
                       "[KorvelWallServer]\nPathDatabase=" + setUp.DatabaseFolder() +
                           "\nPathCsvDropFolder=" + setUp.Folders().DropFolder() +
                           "\nPathSqliteCmd=/usr/bin/sqlite3\nSnapshotsKept=many\n");
         },
         false, 0,
         [](const CCheckedSetUp& setUp) {
             return "warning: GetSnapshotsKept: 'many' in " + setUp.SettingsFile() +
                    " is not a whole number from 0 to 100; the default 5 is used";
         }},
        {"a shell too old to stage an import",
         [](const CCheckedSetUp& setUp) {
             // A script stands in for the shell and prints this version line whatever it is asked.
             // Version 3.31.1 is just below the required 3.32.0.
             const std::string sShell = setUp.Folders().Executable(
                 "sqlite3-3.31", "echo '3.31.1 2020-01-27 19:55:54 3bfa9cc97da10598'\n");
             WriteFile(setUp.SettingsFile(),
                       "[KorvelWallServer]\nPathDatabase=" + setUp.DatabaseFolder() +
                           "\nPathCsvDropFolder=" + setUp.Folders().DropFolder() +
                           "\nPathSqliteCmd=" + sShell + "\n");
         },
         false, 1,
         [](const CCheckedSetUp& setUp) {
             return "error: the sqlite3 shell " + (setUp.Folders() / "sqlite3-3.31") +
                    " is version 3.31.1; imports need 3.32.0 or newer (.import --schema): "
                    "install a newer sqlite3, or correct PathSqliteCmd in " +
                    setUp.SettingsFile();
         }},
        {"a link in place of the claim folder",
         [](const CCheckedSetUp& setUp) {
             // The link leads to an existing folder that the server may use, so the finding rests
             // on its being a link and not on a missing target.
             fs::create_symlink(setUp.DatabaseFolder(),
                                setUp.Folders().Drop(".korvelwall-importing"));
         },
         false, 1,
         [](const CCheckedSetUp& setUp) {
             // This case runs without a change of user, so the server's user is the one the test
             // itself runs as.
             return "error: the claim folder " + setUp.Folders().Drop(".korvelwall-importing") +
                    " is a symbolic link, not a folder of the server's user `" +
                    EffectiveUserName() +
                    "`; no file is taken aside for its import through it, so none is imported: "
                    "remove it, and the server makes its own";
         }},
        {"a drop folder that is a link",
         [](const CCheckedSetUp& setUp) {
             // The folder behind the link is the sound drop folder. Only the path in the settings
             // is changed, which shows that the link as such is refused.
             fs::create_symlink(setUp.Folders().DropFolder(), setUp.Folders() / "linked drop");
             WriteFile(setUp.SettingsFile(),
                       "[KorvelWallServer]\nPathDatabase=" + setUp.DatabaseFolder() +
                           "\nPathCsvDropFolder=" + (setUp.Folders() / "linked drop") +
                           "\nPathSqliteCmd=/usr/bin/sqlite3\n");
         },
         false, 1,
         [](const CCheckedSetUp& setUp) {
             return "error: the drop folder " + (setUp.Folders() / "linked drop") +
                    " is a symbolic link; the server takes files only from the folder itself: "
                    "name the folder it leads to in PathCsvDropFolder in " +
                    setUp.SettingsFile();
         }},
        {"a roll database that is a link out of the folder",
         [](const CCheckedSetUp& setUp) {
             // The database is moved first, because a link cannot be created under a name that is
             // still taken. It remains a readable roll database, so its place is the only thing
             // wrong with it.
             fs::rename(setUp.Roll(), setUp.Folders() / "elsewhere.sl3");
             fs::create_symlink(setUp.Folders() / "elsewhere.sl3", setUp.Roll());
         },
         false, 1,
         [](const CCheckedSetUp& setUp) {
             return "error: conflict `WW1`: " + setUp.Roll() + " leads out of the folder " +
                    setUp.DatabaseFolder() + " (to " + (setUp.Folders() / "elsewhere.sl3") +
                    "); the server uses only the databases inside it: put the database itself "
                    "in the folder";
         }},
        {"a read-only database folder",
         [](const CCheckedSetUp& setUp) {
             // The check runs as another user in this case, who must be able to reach the folders
             // at all. Otherwise it would report something other than the missing write
             // permission.
             for (const auto& root : setUp.Roots()) {
                 OpenToEveryone(root);
             }
             // Replaces the folder's mode with 0777 less the three write bits, which is 0555. It
             // comes after the loop above so that opening the folders cannot give the bits back.
             // Root is not held back by them, hence the run without privileges.
             fs::permissions(setUp.DatabaseFolder(), fs::perms::all & ~fs::perms::owner_write &
                                                         ~fs::perms::group_write &
                                                         ~fs::perms::others_write);
         },
         true, 1,
         [](const CCheckedSetUp& setUp) {
             return "error: the database folder " + setUp.DatabaseFolder() +
                    " is not writable by user `" + UnprivilegedUserName() +
                    "`; the server writes its databases, their journals and its lock file there: "
                    "give that user write permission on it";
         }},
    };
    std::vector<Case> aCase(std::begin(cases), std::end(cases));
    // Only root can give a folder to another user.
    if (::geteuid() == 0) {
        // Added at run time because the array above is fixed and this case can only be set up by
        // root.
        aCase.push_back(
            {"a drop folder of another user that everyone may write",
             [](const CCheckedSetUp& setUp) {
                 const passwd* pNobody = ::getpwnam("nobody");
                 // A failed ASSERT leaves only this function and not the whole test, so the loop
                 // still runs the check afterwards and may report further failures.
                 ASSERT_NE(pNobody, nullptr);
                 ASSERT_EQ(::chown(setUp.Folders().DropFolder().c_str(), pNobody->pw_uid,
                                   pNobody->pw_gid),
                           0);
                 // Everyone may write the folder, so the server can still work in it. The finding
                 // is therefore a warning and the exit code 0.
                 fs::permissions(setUp.Folders().DropFolder(), fs::perms::all);
             },
             false, 0,
             [](const CCheckedSetUp& setUp) {
                 return "warning: the drop folder " + setUp.Folders().DropFolder() +
                        " belongs to user `nobody`, not to the server's user `" +
                        EffectiveUserName() +
                        "`, and every user may write it: they can take away or replace the "
                        "folder the server takes files aside in, and every file delivered; give "
                        "it to user `" +
                        EffectiveUserName() +
                        "` (chown), or take their write permission away (chmod go-w)";
             }});
    }
    for (const auto& testCase : aCase) {
        SCOPED_TRACE(testCase.sName);
        const CCheckedSetUp setUp;
        // The damage must be done before the snapshots are taken, or it would be counted as a
        // change made by the check.
        testCase.change(setUp);
        std::vector<CFolderSnapshot> before;
        for (const auto& root : setUp.Roots()) {
            before.push_back(SnapshotOf(root));
        }
        const CCheckRun run = RunCheck(setUp, testCase.bUnprivileged);
        EXPECT_EQ(run.iExitCode, testCase.iExitCode);
        // Everything the check says is in its findings.
        EXPECT_EQ(run.sError, "");
        // Stops here when nothing was printed, since the next line and the summary check both need
        // a last line.
        ASSERT_FALSE(run.asLine.empty());
        const std::vector<std::string> asFinding(run.asLine.begin(), run.asLine.end() - 1);
        // The output is put together again only to be shown when a check fails.
        std::string sOutput;
        for (const auto& sLine : run.asLine) {
            sOutput += sLine + "\n";
        }
        if (testCase.expectedLine) {
            const std::string sExpected = testCase.expectedLine(setUp);
            // The whole line must match, but it may stand among others: a single fault can lead to
            // several findings, for the conflict and for its mapping.
            EXPECT_NE(std::find(asFinding.begin(), asFinding.end(), sExpected), asFinding.end())
                << "expected: " << sExpected << "\nprinted:\n"
                << sOutput;
        } else {
            // A sound set-up must give no warning either, so each finding has to be an `ok`. The
            // two searches below make sure that the settings and the shell were really looked at.
            for (const auto& sLine : asFinding) {
                EXPECT_TRUE(sLine.starts_with("ok: ")) << sLine;
            }
            EXPECT_NE(std::find(asFinding.begin(), asFinding.end(),
                                "ok: settings read from " + setUp.SettingsFile()),
                      asFinding.end())
                << sOutput;
            EXPECT_NE(std::find_if(asFinding.begin(), asFinding.end(),
                                   [](const std::string& sLine) {
                                       // Only the main version is compared, as the rest depends on
                                       // the sqlite3 installed where the test runs.
                                       return sLine.starts_with(
                                           "ok: the sqlite3 shell /usr/bin/sqlite3 runs: 3.");
                                   }),
                      asFinding.end())
                << sOutput;
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Roots() returns the folders in the same order on each call, so the index pairs a
            // folder with its earlier snapshot.
            EXPECT_EQ(SnapshotOf(setUp.Roots()[i]), before[i]) << setUp.Roots()[i];
        }
        // Every line but the last is one finding; the last counts them.
        int iErrors = 0;
        int iWarnings = 0;
        for (const auto& sLine : asFinding) {
            iErrors += sLine.starts_with("error: ") ? 1 : 0;
            iWarnings += sLine.starts_with("warning: ") ? 1 : 0;
            // A line with another beginning would be missing from both counts, so it is reported
            // here rather than passing unnoticed.
            EXPECT_TRUE(sLine.starts_with("ok: ") || sLine.starts_with("warning: ") ||
                        sLine.starts_with("error: "))
                << sLine;
        }
        // The singular is used for exactly one, so a lone warning gives "0 errors, 1 warning" and
        // the sound set-up "0 errors, 0 warnings".
        EXPECT_EQ(run.asLine.back(),
                  std::to_string(iErrors) + (iErrors == 1 ? " error, " : " errors, ") +
                      std::to_string(iWarnings) + (iWarnings == 1 ? " warning" : " warnings"));
    }
}

} // namespace
