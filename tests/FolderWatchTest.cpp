/*
 * Checks how a folder watch turns the kernel's inotify events into two answers: whether a poll
 * found something worth a pass, and whether a given file is still being written. What an event
 * said about a file takes precedence; a file without one is judged by its modification time
 * against the time passed in. Poll uses up the pending events, so the tests call it before
 * IsBeingWritten where those events matter, and again to see that nothing is reported twice.
 */
#include "FolderWatch.h"
#include "FileDescriptor.h"
#include "TempFolder.h"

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
    // timespec wants whole seconds and the remaining nanoseconds: 1.5 s since the epoch becomes 1
    // and 500000000. The cast rounds toward zero, so a time before 1970 could give a negative
    // remainder, which utimensat rejects.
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
            // Reached only if the constructor did not throw, which is how the watch reports a
            // failed start.
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), iErrno);
            EXPECT_EQ(std::string(error.what()),
                      "inotify_add_watch " + sFolder + ": " + error.code().message());
        }
    }
}

TEST(FolderWatch, APollWithNothingPendingSaysNothingChanged) {
    const CTempFolder folder;
    WriteFile(folder / "old.csv", "x");
    CFolderWatch watch(folder.Path().string());
    EXPECT_FALSE(watch.Poll());
    EXPECT_FALSE(watch.Poll());
}

TEST(FolderWatch, AFileWrittenAndClosedIsReadyAtTheNextPoll) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    WriteFile(folder / "nominalroll.csv", "name|unit\n");
    EXPECT_TRUE(watch.Poll());
    EXPECT_FALSE(watch.IsBeingWritten("nominalroll.csv", Clock::now()));
    EXPECT_FALSE(watch.Poll());
}

TEST(FolderWatch, AFileStillOpenForWritingIsLeftAloneUntilItsWriterCloses) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    std::ofstream writer(folder / "nominalroll.csv", std::ios::binary);
    // Without the flush the text could stay in the stream's buffer and no write would reach the
    // folder.
    writer << "name|unit\n" << std::flush;
    EXPECT_FALSE(watch.Poll());
    // Judged by its time, the file would count as finished a day later; only the write seen by the
    // watch keeps it back.
    EXPECT_TRUE(watch.IsBeingWritten("nominalroll.csv", kLongAfter));
    // The writer is awaited by its close, not by another look.
    EXPECT_FALSE(watch.Poll());

    writer << "Smith|2nd Battalion\n";
    writer.close();
    EXPECT_TRUE(watch.Poll());
    EXPECT_FALSE(watch.IsBeingWritten("nominalroll.csv", Clock::now()));
}

TEST(FolderWatch, AFileMovedInIsReadyAtOnce) {
    const CTempFolder outside;
    const CTempFolder folder;
    WriteFile(outside / "nominalroll.csv", "name|unit\n");
    CFolderWatch watch(folder.Path().string());
    fs::rename(outside / "nominalroll.csv", folder / "nominalroll.csv");
    EXPECT_TRUE(watch.Poll());
    EXPECT_FALSE(watch.IsBeingWritten("nominalroll.csv", Clock::now()));
}

TEST(FolderWatch, ARenameInsideTheFolderKeepsWhatIsKnownOfTheFile) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    std::ofstream writer(folder / "nominalroll.part", std::ios::binary);
    writer << "name|unit\n" << std::flush;
    fs::rename(folder / "nominalroll.part", folder / "nominalroll.csv");
    // The rename counts as an arrival even though the file cannot be taken yet, so a reported
    // change does not by itself mean that a file is ready.
    EXPECT_TRUE(watch.Poll());
    EXPECT_TRUE(watch.IsBeingWritten("nominalroll.csv", kLongAfter));

    writer.close();
    EXPECT_TRUE(watch.Poll());
    EXPECT_FALSE(watch.IsBeingWritten("nominalroll.csv", Clock::now()));
}

TEST(FolderWatch, ChangesThatBringNoFileAreNotReported) {
    struct Case {
        const char* sName;
        std::function<void(const CTempFolder&)> change;
    };
    // The watch is about the folder's own files, so what happens in sub, or to sub itself, must
    // not bring a pass.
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
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CTempFolder folder;
        WriteFile(folder / "old.csv", "x");
        fs::create_directory(folder / "sub");
        CFolderWatch watch(folder.Path().string());
        testCase.change(folder);
        EXPECT_FALSE(watch.Poll());
    }
}

TEST(FolderWatch, AFileFromBeforeTheWatchIsJudgedByItsModificationTime) {
    const Clock::time_point modified = Clock::now() - 1h;
    struct Case {
        const char* sName;
        Clock::time_point now;
        bool bBeingWritten;
    };
    // The distance from the modification time decides, in either direction: 500 ms before or after
    // counts as being written, a full second does not. A time an hour ahead therefore does not
    // hold a file back for that hour.
    const Case cases[] = {
        {"modified just now", modified, true},
        {"modified half a second ago", modified + 500ms, true},
        {"modified a second ago", modified + 1s, false},
        {"modified an hour ago", modified + 1h, false},
        {"modified half a second ahead of the clock", modified - 500ms, true},
        {"modified an hour ahead of the clock", modified - 1h, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CTempFolder folder;
        WriteFile(folder / "nominalroll.csv", "name|unit\n");
        SetModificationTime(folder / "nominalroll.csv", modified);
        // Started after the file and its time are set, so the watch has no event for it.
        CFolderWatch watch(folder.Path().string());
        EXPECT_EQ(watch.IsBeingWritten("nominalroll.csv", testCase.now), testCase.bBeingWritten);
        // A file left alone this way is looked at again at the next poll, once.
        EXPECT_EQ(watch.Poll(), testCase.bBeingWritten);
        EXPECT_FALSE(watch.Poll());
    }
}

TEST(FolderWatch, AFileThatIsGoneIsNotBeingWritten) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    // A missing file has no time to judge; the answer is false and no further look is asked for.
    EXPECT_FALSE(watch.IsBeingWritten("gone.csv", Clock::now()));
    EXPECT_FALSE(watch.Poll());
}

TEST(FolderWatch, LostEventsAskForALookAtTheWholeFolder) {
    const CTempFolder folder;
    CFolderWatch watch(folder.Path().string());
    // Writes to two files in turn: the kernel merges only repeats of the same event.
    const CFileDescriptor first(::open((folder / "a.csv").c_str(), O_WRONLY | O_CREAT, 0600));
    const CFileDescriptor second(::open((folder / "b.csv").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    // The limit is a setting of the running system, so it is read rather than assumed.
    const int iQueueLength = std::stoi(ReadFile("/proc/sys/fs/inotify/max_queued_events"));
    // Runs one write past the limit: with a queue of 16384 that is 16385 writes, alternating
    // between the files, so the queue must overflow whatever the opens added.
    for (int i = 0; i <= iQueueLength; ++i) {
        ASSERT_EQ(::write((i % 2 ? first : second).Get(), "x", 1), 1);
    }
    // Lost events could have hidden a new file, so the overflow itself has to count as a change.
    EXPECT_TRUE(watch.Poll());
    // What was known of the files is gone with the lost events: their times decide again.
    EXPECT_FALSE(watch.IsBeingWritten("a.csv", kLongAfter));
    EXPECT_FALSE(watch.Poll());
}

} // namespace
