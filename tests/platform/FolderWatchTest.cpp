/*
 * Drives a folder watch with real files in temporary folders while the tests pass in the clock
 * time by hand, so no test has to sleep through the settle time. Poll takes up the waiting events
 * and says whether the folder deserves a look; Readiness then judges one file from what those
 * events told, or from its modification time where they told nothing. For a file that changes
 * under the watch the order counts: start the watch, change the file, poll, and then ask
 * Readiness.
 */
#include "platform/FolderWatch.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/FileIdentity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Far from any modification time the tests make, so only the watch's events decide.
const Clock::time_point kLongAfter = Clock::now() + 24h;

// Sets the file's modification time.
void SetModificationTime(const std::string& sPath, Clock::time_point time) {
    // A timespec keeps whole seconds and nanoseconds apart, so the time is split: 12.5 s becomes
    // 12 s and 500000000 ns.
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {seconds.count(), std::chrono::nanoseconds(sinceEpoch - seconds).count()},
    };
    if (::utimensat(AT_FDCWD, sPath.c_str(), times, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat " + sPath);
    }
}

// The file's modification time, as a caller hands it to the watch.
Clock::time_point ModifiedAt(const fs::path& path) {
    // Converts with the watch's own function, so the tests hand Readiness the same kind of value
    // as its callers do. It is called anew for each question because every append moves the file's
    // time.
    return CFolderWatch::ModificationTime(IdentityOf(path.string()).value().iModifiedNanoseconds);
}

// inotify by itself would also watch a plain file, so ENOTDIR for file.csv shows that the watch
// insists on a folder.
TEST(FolderWatch, StartFailsWithTheSystemsErrorNumber) {
    const CTempFolder folder;
    WriteFile(folder / "file.csv", "x");
    const std::pair<std::string, int> cases[] = {
        {folder / "missing", ENOENT},
        {folder / "file.csv", ENOTDIR},
    };
    for (const auto& [sFolder, iErrno] : cases) {
        SCOPED_TRACE(sFolder);
        try {
            CFolderWatch watch(sFolder);
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), iErrno);
            // std::system_error adds ": " and the system's message to the text it is given, so the
            // watch has to supply just the call's name and the folder.
            EXPECT_EQ(std::string(error.what()),
                      "inotify_add_watch " + sFolder + ": " + error.code().message());
        }
    }
}

// The file is older than the watch and raises no event, so not even a poll a day ahead reports it.
// Files that are already there at the start have to be looked for without waiting for Poll.
TEST(FolderWatch, APollWithNothingPendingSaysNothingChanged) {
    const CTempFolder folder;
    WriteFile(folder / "old.csv", "x");
    CFolderWatch watch(folder.Path().string());
    EXPECT_FALSE(watch.Poll(Clock::now()));
    EXPECT_FALSE(watch.Poll(kLongAfter));
}

TEST(FolderWatch, AFileWrittenInPlaceIsReadyOnceItsWriterLeftItAloneForTheSettleTime) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    // This one time stands for the close in all the checks below. inotify events carry no time of
    // their own, so the watch counts from the time given to the poll that takes up the close. The
    // file's real modification time is slightly later than this value, yet the file is ready at
    // exactly closed + kSettleTime, which shows that the event outranks the modification time.
    const auto closed = Clock::now();
    WriteFile(folder / "nominalroll.csv", "name|unit\n");
    // The close alone is no reason to look: the writer may come back.
    EXPECT_FALSE(watch.Poll(closed));
    const auto readiness =
        watch.Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"), closed + 500ms);
    EXPECT_FALSE(readiness.bReady);
    EXPECT_EQ(readiness.lookAgainAt, closed + CFolderWatch::kSettleTime);
    EXPECT_FALSE(watch.Poll(closed + 500ms));
    // Nobody called LookAgainAt, so the watch itself noted this look when it took up the close. It
    // is reported once: the poll a day later finds nothing due.
    EXPECT_TRUE(watch.Poll(closed + CFolderWatch::kSettleTime));
    EXPECT_TRUE(watch
                    .Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"),
                               closed + CFolderWatch::kSettleTime)
                    .bReady);
    EXPECT_FALSE(watch.Poll(kLongAfter));
}

// Every close starts the settle time afresh. The rows are closed at 0, 400 and 800 ms, so the file
// is ready at 800 ms plus the settle time, not at the first close plus the settle time. A reader
// that trusted the first close could take the file with rows missing.
TEST(FolderWatch, AWriterThatAppendsInSeveralOpensGetsItsFileTakenWhole) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) {
        const auto appended = start + i * 400ms;
        // The stream is a temporary that closes at the end of this statement, so each pass is a
        // complete open, append and close before the poll.
        std::ofstream(folder / "nominalroll.csv", std::ios::binary | std::ios::app)
            << "row " << i << "\n";
        EXPECT_FALSE(watch.Poll(appended));
        EXPECT_FALSE(watch
                         .Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"),
                                    appended + 999ms)
                         .bReady);
    }
    const auto last = start + 800ms;
    EXPECT_EQ(
        watch.Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"), last + 999ms)
            .lookAgainAt,
        last + CFolderWatch::kSettleTime);
    EXPECT_TRUE(watch
                    .Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"),
                               last + CFolderWatch::kSettleTime)
                    .bReady);
    EXPECT_EQ(ReadFile(folder / "nominalroll.csv"), "row 0\nrow 1\nrow 2\n");
}

TEST(FolderWatch, AFileStillOpenForWritingWaitsForItsWritersClose) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    std::ofstream writer(folder / "nominalroll.csv", std::ios::binary);
    // Without the flush the bytes would stay in the stream's buffer, and the watch would not see
    // the write while the file is open.
    writer << "name|unit\n" << std::flush;
    EXPECT_FALSE(watch.Poll(Clock::now()));
    const auto readiness =
        watch.Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"), kLongAfter);
    EXPECT_FALSE(readiness.bReady);
    // The writer is awaited by its close, not by another look.
    EXPECT_EQ(readiness.lookAgainAt, std::nullopt);
    // No look was scheduled for the open file, so even a day later there is nothing to report.
    EXPECT_FALSE(watch.Poll(kLongAfter));

    writer << "Smith|2nd Battalion\n";
    writer.close();
    const auto closed = Clock::now();
    // This poll has to come before Readiness: it takes up the close, and until then the file
    // counts as still being written.
    EXPECT_FALSE(watch.Poll(closed));
    EXPECT_TRUE(watch
                    .Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"),
                               closed + CFolderWatch::kSettleTime)
                    .bReady);
}

// A move brings a finished file in one step, so no settle time applies. The file was written a
// moment ago and its modification time alone would make it wait; the move event overrides that.
// The rename needs both temporary folders on one file system, or it throws.
TEST(FolderWatch, AFileMovedInIsReadyAtOnce) {
    const CTempFolder outside;
    const CTempFolder folder;
    WriteFile(outside / "nominalroll.csv", "name|unit\n");
    CFolderWatch watch(folder.Path().string());
    fs::rename(outside / "nominalroll.csv", folder / "nominalroll.csv");
    const auto now = Clock::now();
    EXPECT_TRUE(watch.Poll(now));
    EXPECT_TRUE(
        watch.Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"), now).bReady);
}

// Unlike a file moved in from outside, a file renamed within the folder may still have its writer.
// The new name is worth a look, so Poll says true, but the open writer known under the .part name
// carries over to the .csv name and keeps the file from being ready, even a day later.
TEST(FolderWatch, ARenameInsideTheFolderKeepsWhatIsKnownOfTheFile) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    std::ofstream writer(folder / "nominalroll.part", std::ios::binary);
    writer << "name|unit\n" << std::flush;
    fs::rename(folder / "nominalroll.part", folder / "nominalroll.csv");
    EXPECT_TRUE(watch.Poll(Clock::now()));
    EXPECT_FALSE(
        watch.Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"), kLongAfter)
            .bReady);

    writer.close();
    const auto closed = Clock::now();
    // The answer is not checked here, but the call is needed: it takes up the close, which now
    // counts for the new name.
    watch.Poll(closed);
    EXPECT_TRUE(watch
                    .Readiness("nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"),
                               closed + CFolderWatch::kSettleTime)
                    .bReady);
}

TEST(FolderWatch, ChangesThatBringNoFileAreNotReported) {
    struct Case {
        const char* sName;
        std::function<void(const CTempFolder&)> change;
    };
    const Case cases[] = {
        {"a file deleted", [](const CTempFolder& folder) { fs::remove(folder / "old.csv"); }},
        {"a file read", [](const CTempFolder& folder) { ReadFile(folder / "old.csv"); }},
        {"a sub-folder made",
         [](const CTempFolder& folder) { fs::create_directory(folder / "new"); }},
        {"a file written in a sub-folder",
         [](const CTempFolder& folder) { WriteFile(folder / "sub/roll.csv", "x"); }},
        {"a file moved into a sub-folder",
         [](const CTempFolder& folder) { fs::rename(folder / "old.csv", folder / "sub/old.csv"); }},
        {"a sub-folder renamed",
         [](const CTempFolder& folder) { fs::rename(folder / "sub", folder / "renamed"); }},
    };
    // Each case gets a fresh folder, filled before the watch starts, so the events of the
    // preparation cannot be mistaken for those of the change.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CTempFolder folder;
        WriteFile(folder / "old.csv", "x");
        fs::create_directory(folder / "sub");
        CFolderWatch watch(folder.Path().string());
        testCase.change(folder);
        // Polling a day ahead would also bring out a look scheduled for later, so false means that
        // the change was neither reported nor put off.
        EXPECT_FALSE(watch.Poll(kLongAfter));
        EXPECT_FALSE(watch.IsLost());
    }
}

TEST(FolderWatch, AFileFromBeforeTheWatchIsJudgedByItsModificationTime) {
    const Clock::time_point modified = Clock::now() - 1h;
    struct Case {
        const char* sName;
        Clock::time_point now;
        bool bReady;
    };
    // Both ends of the range matter. With a time half a second ahead of the clock, the file waits
    // until that time plus the settle time. With a time an hour ahead it is ready at once, since
    // waiting in the same way would hold it back for more than an hour.
    const Case cases[] = {
        {"modified just now", modified, false},
        {"modified half a second ago", modified + 500ms, false},
        {"modified a second ago", modified + 1s, true},
        {"modified an hour ago", modified + 1h, true},
        {"modified half a second ahead of the clock", modified - 500ms, false},
        {"modified an hour ahead of the clock", modified - 1h, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CTempFolder folder;
        WriteFile(folder / "nominalroll.csv", "name|unit\n");
        // The time is set after the write, which would otherwise reset it to the present, and
        // before the watch starts, so the watch has no event to go by.
        SetModificationTime(folder / "nominalroll.csv", modified);
        const CFolderWatch watch(folder.Path().string());
        const auto readiness = watch.Readiness(
            "nominalroll.csv", ModifiedAt(folder / "nominalroll.csv"), testCase.now);
        EXPECT_EQ(readiness.bReady, testCase.bReady);
        // A file that is not ready yet is worth a look once it has been left alone long enough.
        EXPECT_EQ(readiness.lookAgainAt,
                  testCase.bReady
                      ? std::nullopt
                      : std::optional<Clock::time_point>(modified + CFolderWatch::kSettleTime));
        // The static function must give the same answer without a watch, from the two times alone.
        EXPECT_EQ(CFolderWatch::ReadinessByModificationTime(modified, testCase.now).bReady,
                  testCase.bReady);
    }
}

// Of several requests the earliest counts, whatever order they come in: 5 s and then 2 s gives a
// look at 2 s. That report also settles the later request, so the poll at 5 s says false. A caller
// that still wants the later look has to ask again.
TEST(FolderWatch, ALookAskedForIsReportedOnceItsTimeHasCome) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    const auto now = Clock::now();
    watch.LookAgainAt(now + 5s);
    watch.LookAgainAt(now + 2s);
    EXPECT_FALSE(watch.Poll(now + 1s));
    EXPECT_TRUE(watch.Poll(now + 2s));
    EXPECT_FALSE(watch.Poll(now + 5s));
}

TEST(FolderWatch, TheWatchIsLostWithItsFolder) {
    struct Case {
        const char* sName;
        std::function<void(const fs::path&)> change;
    };
    // An inotify watch follows the folder itself and not its path, so after a rename it would go
    // on reporting on a folder that is no longer at the path it was given. That is why a rename
    // counts as a loss just as a removal does.
    const Case cases[] = {
        {"removed", [](const fs::path& folder) { fs::remove_all(folder); }},
        {"renamed", [](const fs::path& folder) { fs::rename(folder, folder.string() + ".old"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CTempFolder parent;
        const fs::path folder = parent.Path() / "drop";
        fs::create_directory(folder);
        WriteFile((folder / "roll.csv").string(), "x");
        CFolderWatch watch(folder.string());
        EXPECT_FALSE(watch.IsLost());
        testCase.change(folder);
        // The events that tell of the loss are taken up by this poll; before it, IsLost could not
        // know of them.
        watch.Poll(Clock::now());
        EXPECT_TRUE(watch.IsLost());
    }
}

TEST(FolderWatch, LostEventsAskForALookAtTheWholeFolder) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    // Writes to two files in turn: the kernel merges only repeats of the same event.
    const CFileDescriptor first(::open((folder / "a.csv").c_str(), O_WRONLY | O_CREAT, 0600));
    const CFileDescriptor second(::open((folder / "b.csv").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    const int iQueueLength = std::stoi(ReadFile("/proc/sys/fs/inotify/max_queued_events"));
    // The loop runs one pass past the limit: with a limit of 4, i goes from 0 to 4 and makes five
    // writes. Alternating between the files makes each event differ from the one before, so the
    // queue has to overflow.
    for (int i = 0; i <= iQueueLength; ++i) {
        ASSERT_EQ(::write((i % 2 ? first : second).Get(), "x", 1), 1);
    }
    // One poll has to empty the whole queue and report the overflow, since the last poll of this
    // test expects nothing more.
    EXPECT_TRUE(watch.Poll(Clock::now()));
    // What was known of the files is gone with the lost events: their times decide again.
    EXPECT_TRUE(watch.Readiness("a.csv", ModifiedAt(folder / "a.csv"), kLongAfter).bReady);
    EXPECT_FALSE(watch.Poll(Clock::now()));
}

} // namespace
