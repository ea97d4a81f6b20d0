/*
 * Runs real programs, mostly small shell commands, and checks what comes back: exit code or
 * signal, captured standard error, lines of output, and the state a child starts in. RunProcess
 * runs a program to its end in one call. CChildProcess is talked to while it runs, with ReadLine
 * and Write, and gives its result through Wait. Where timing matters, the child prints a line once
 * it has reached the wanted state, and the test reads that line before it looks.
 */
#include "platform/ProcessRunner.h"
#include "ProcessState.h"
#include "TempFolder.h"
#include "platform/ProcessFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The shell is named by its full path because a bare name is not searched for along PATH. The
// command stays one argument, however many words it has.
CProcessResult RunShell(const std::string& sCommand) {
    return RunProcess({"/bin/sh", "-c", sCommand});
}

TEST(ProcessRunner, TellsExitCodesFromSignals) {
    struct Case {
        const char* sCommand;
        // Tells how iCode is to be read: as a signal number when true, as an exit code when false.
        // A shell killed by signal 9 therefore gives 9, not the 137 that a calling shell would
        // report.
        bool bKilled;
        int iCode;
        const char* sDescription;
    };
    const Case cases[] = {
        {"exit 0", false, 0, "exit code 0"},
        {"exit 3", false, 3, "exit code 3"},
        {"exit 255", false, 255, "exit code 255"},
        {"kill -9 $$", true, 9, "killed by signal 9"},
        {"kill -15 $$", true, 15, "killed by signal 15"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCommand);
        const auto result = RunShell(testCase.sCommand);
        EXPECT_EQ(result.bKilled, testCase.bKilled);
        EXPECT_EQ(result.iCode, testCase.iCode);
        EXPECT_EQ(result.Describe(), testCase.sDescription);
        // Converting to std::string compares the text; comparing the two pointers would not.
        EXPECT_EQ(result.Succeeded(), std::string(testCase.sCommand) == "exit 0");
    }
}

TEST(ProcessRunner, CapturesStandardErrorOnly) {
    // The last piece has no line end, and none may be added to it.
    const auto result = RunShell("echo to-output; echo to-error >&2; printf 'no line end' >&2");
    EXPECT_EQ(result.errorOutput.Text(), "to-error\nno line end");
}

TEST(ProcessRunner, KeepsTheBeginningAndTheEndOfMoreStandardErrorThanAPipeHolds) {
    // A writer blocks once its pipe is full, so the shell gets to exit 4 only if its standard
    // error is read on while it runs, also beyond the part that is kept.
    const auto result = RunShell("{ echo first; head -c 3000000 /dev/zero | tr '\\000' x; "
                                 "printf '\\nlast'; } >&2; exit 4");
    EXPECT_EQ(result.Describe(), "exit code 4");
    const std::string sText = result.errorOutput.Text();
    // The child writes 6 + 3000000 + 5 = 3000011 bytes. The beginning and the end kept make
    // 3000011 - 2996939 = 3072 bytes together, kDefaultKept from each side, and the note between
    // them is 62 characters long.
    EXPECT_EQ(sText.size(), 2 * CBoundedText::kDefaultKept + 62) << sText;
    EXPECT_TRUE(sText.starts_with("first\nxxx")) << sText.substr(0, 20);
    EXPECT_TRUE(sText.ends_with("xxx\nlast")) << sText.substr(sText.size() - 20);
    EXPECT_NE(sText.find(" [... 2996939 bytes left out of 3000011 bytes in 3 lines ...] "),
              std::string::npos);
    EXPECT_EQ(result.errorOutput.Bytes(), 3000011U);
}

TEST(ProcessRunner, TalksToAChildThroughItsInputAndOutput) {
    CChildProcess child(
        {"/bin/sh", "-c", "echo ready; read answer; echo \"got $answer\"; echo oops >&2; exit 3"},
        CChildProcess::EStreams::Pipes);
    EXPECT_EQ(child.ReadLine(), "ready");
    EXPECT_TRUE(child.Write("yes\n"));
    EXPECT_EQ(child.ReadLine(), "got yes");
    // No value means the output has ended, unlike an empty line, which would be an empty string.
    EXPECT_EQ(child.ReadLine(), std::nullopt);
    // What the child wrote to standard error does not turn up among the lines read above; it comes
    // with the result.
    const auto result = child.Wait();
    EXPECT_EQ(result.Describe(), "exit code 3");
    EXPECT_EQ(result.errorOutput.Text(), "oops\n");
}

TEST(ProcessRunner, AChildThatStoppedReadingDoesNotEndTheServer) {
    // The shell closes its input before it prints closed, and the second ReadLine waits for the
    // end of its output. By the time of the write the pipe has no reader left, and Write has to
    // answer false.
    CChildProcess child({"/bin/sh", "-c", "exec 0<&-; echo closed"},
                        CChildProcess::EStreams::Pipes);
    EXPECT_EQ(child.ReadLine(), "closed");
    EXPECT_EQ(child.ReadLine(), std::nullopt);
    // Without SIGPIPE held back this write would end the test program.
    EXPECT_FALSE(child.Write(std::string(1 << 20, 'x')));
    EXPECT_EQ(child.Wait().Describe(), "exit code 0");
}

TEST(ProcessRunner, AChildIsDoneWhenItExitsAndWhatItLeftBehindEndsWithIt) {
    const CTempFolder folder;
    // Opening a fifo for reading blocks until somebody opens it for writing. Nobody does, so a
    // process that reads from it stays in its open and does not end by itself.
    const std::string sNever = folder / "never";
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sNever}).Describe(), "exit code 0");
    // The child leaves a process behind that holds its output and error open and waits for what
    // never comes.
    CChildProcess child(
        {"/bin/sh", "-c", "{ read x < \"$0\"; } & echo $!; echo done >&2; exit 3", sNever},
        CChildProcess::EStreams::Pipes);
    // The shell prints $!, the process number of what it put in the background, which is needed
    // below to look that process up.
    const auto sLeftBehind = child.ReadLine();
    ASSERT_TRUE(sLeftBehind);
    // The background process still holds the writing end of the output, so waiting for the end of
    // the pipe alone would last as long as that process. The exit of the child has to count as the
    // end.
    EXPECT_EQ(child.ReadLine(), std::nullopt);
    const auto result = child.Wait();
    EXPECT_EQ(result.Describe(), "exit code 3");
    EXPECT_EQ(result.errorOutput.Text(), "done\n");
    // It went with the child: its process ends, whoever reaps it.
    const std::string sStat = "/proc/" + *sLeftBehind + "/stat";
    // A process that was killed but not yet reaped keeps its entry in /proc with the state Z,
    // which follows the closing parenthesis of its name. Both that and a missing entry mean it has
    // ended.
    while (std::filesystem::exists(sStat) && ReadFile(sStat).find(") Z ") == std::string::npos) {
        std::this_thread::yield();
    }
}

TEST(ProcessRunner, EndingAChildEndsEverythingItStarted) {
    const CTempFolder folder;
    const std::string sNever = folder / "never";
    ASSERT_EQ(RunProcess({"/usr/bin/mkfifo", sNever}).Describe(), "exit code 0");
    // Unlike in the test before, the shell itself also waits on the fifo, so neither process would
    // end without End.
    CChildProcess child(
        {"/bin/sh", "-c", "{ read x < \"$0\"; } & echo $!; read x < \"$0\"", sNever},
        CChildProcess::EStreams::Pipes);
    const auto sStarted = child.ReadLine();
    ASSERT_TRUE(sStarted);
    child.End();
    EXPECT_EQ(child.ReadLine(), std::nullopt);
    // Signal 9 cannot be caught, so the shell has no say in how it ends, and Wait still gives a
    // result after End.
    EXPECT_EQ(child.Wait().Describe(), "killed by signal 9");
    const std::string sStat = "/proc/" + *sStarted + "/stat";
    while (std::filesystem::exists(sStat) && ReadFile(sStat).find(") Z ") == std::string::npos) {
        std::this_thread::yield();
    }
}

TEST(ProcessRunner, AChildLeadsAProcessGroupOfItsOwn) {
    // Field 5 of the stat file is the process group. Cutting at spaces finds it because the name
    // of the shell, the second field, has none. A group number equal to the process number means
    // the child leads its group, so a signal to the group reaches what it started without touching
    // the test program.
    CChildProcess child({"/bin/sh", "-c", "cut -d' ' -f5 /proc/$$/stat; read x; exit 0"},
                        CChildProcess::EStreams::Pipes);
    const auto sGroup = child.ReadLine();
    ASSERT_TRUE(sGroup);
    EXPECT_EQ(std::stol(*sGroup), child.Pid());
    // Nothing was written for read x, so the shell can get to exit 0 only because its input ends
    // while Wait is waiting.
    EXPECT_EQ(child.Wait().Describe(), "exit code 0");
}

TEST(ProcessRunner, ALineTooLongToKeepIsCut) {
    CChildProcess child(
        {"/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\000' x; echo; echo next"},
        CChildProcess::EStreams::Pipes);
    // The rest of the long line is dropped and not handed out as a further line, which is why the
    // next call gives next.
    EXPECT_EQ(child.ReadLine(), std::string(CChildProcess::kLongestLine, 'x'));
    EXPECT_EQ(child.ReadLine(), "next");
    EXPECT_EQ(child.ReadLine(), std::nullopt);
}

TEST(ProcessRunner, TellsHowFarAChildHasReadIntoAFile) {
    const CTempFolder folder;
    WriteFile(folder / "roll.csv", std::string(1000, 'x'));
    WriteFile(folder / "other.csv", "x");
    // Open twice, as a file the child inherited and opened again: the furthest read counts.
    CChildProcess reader(
        {"/bin/sh", "-c",
         "exec 3<\"$0\" 4<\"$0\"; dd bs=300 count=1 <&3 >/dev/null 2>&1; echo read; read x",
         folder / "roll.csv"},
        CChildProcess::EStreams::Pipes);
    ASSERT_EQ(reader.ReadLine(), "read");
    // Descriptors 3 and 4 were opened separately and have an offset each. The dd command inherits
    // 3 and moves the offset it shares with the shell to 300, while 4 stays at 0, and the larger
    // one is the answer. A file the child does not have open gives no value rather than 0.
    EXPECT_EQ(OpenFileOffset(reader.Pid(), IdentityOf(folder / "roll.csv").value()), 300);
    EXPECT_EQ(OpenFileOffset(reader.Pid(), IdentityOf(folder / "other.csv").value()), std::nullopt);
}

TEST(ProcessRunner, AChildReadsTheVeryFileItInheritedWhateverBecameOfItsName) {
    const CTempFolder folder;
    WriteFile(folder / "roll.csv", "delivered\n");
    const CFileDescriptor file(::open((folder / "roll.csv").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.IsValid());
    // Another file under the name, and the first one's name gone.
    fs::rename(folder / "roll.csv", folder / "moved.csv");
    WriteFile(folder / "roll.csv", "replaced\n");
    const std::pair<const char*, int> cases[] = {
        {"under another number", 9},
        {"under its own number", file.Get()},
    };
    for (const auto& [sCondition, iChildFd] : cases) {
        SCOPED_TRACE(sCondition);
        // On Linux a path under /proc/self/fd leads to the open file itself, not to what its old
        // name now stands for. The descriptor was opened with O_CLOEXEC, which must not hold in
        // the child. A plain dup2 onto the same number would leave that flag set, and cat would
        // then find nothing under the number.
        CChildProcess reader({"/bin/cat", "/proc/self/fd/" + std::to_string(iChildFd)},
                             CChildProcess::EStreams::Pipes, CInheritedFile{file.Get(), iChildFd});
        EXPECT_EQ(reader.ReadLine(), "delivered");
        EXPECT_TRUE(reader.Wait().Succeeded());
    }
}

TEST(ProcessRunner, GivesTheChildNullInputAndOutput) {
    // Inside the command substitutions $$ is still the number of the outer shell, so the links
    // show its descriptors and not the pipe that collects the output of readlink.
    const auto result =
        RunShell("echo \"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1)\" >&2");
    EXPECT_EQ(result.errorOutput.Text(), "/dev/null /dev/null\n");
}

TEST(ProcessRunner, PassesEveryArgumentAsItIsWithoutAShell) {
    // The argument sh becomes $0, so the loop starts with the one after it. The brackets show
    // where an argument begins and ends, which makes the empty one at the end visible as [].
    const std::vector<std::string> asArguments = {
        "/bin/sh",  "-c",        "for a; do printf '[%s]' \"$a\" >&2; done",
        "sh",       "two words", "$HOME",
        "'quoted'", "a\"b\\c",   "; exit 7",
        "",
    };
    const auto result = RunProcess(asArguments);
    EXPECT_EQ(result.Describe(), "exit code 0");
    EXPECT_EQ(result.errorOutput.Text(), "[two words][$HOME]['quoted'][a\"b\\c][; exit 7][]");
}

TEST(ProcessRunner, ResetsTheServersSignalHandlingInTheChild) {
    struct Case {
        int iSignal;
        bool bBlock; // blocked rather than ignored
    };
    const Case cases[] = {
        {SIGTERM, false}, {SIGINT, false}, {SIGPIPE, false},
        {SIGTERM, true},  {SIGINT, true},  {SIGPIPE, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(::strsignal(testCase.iSignal)) +
                     (testCase.bBlock ? " blocked" : " ignored"));
        const CSignalState signalState(testCase.iSignal);
        // Ignored signals and the signal mask both pass into a started program unless they are
        // reset. A shell that kept either would survive its own kill and end with exit code 0.
        if (testCase.bBlock) {
            sigset_t set;
            ::sigemptyset(&set);
            ::sigaddset(&set, testCase.iSignal);
            ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
        } else {
            ASSERT_NE(::signal(testCase.iSignal, SIG_IGN), SIG_ERR);
        }
        const auto result = RunShell("kill -" + std::to_string(testCase.iSignal) + " $$");
        EXPECT_EQ(result.Describe(), "killed by signal " + std::to_string(testCase.iSignal));
    }
}

TEST(ProcessRunner, AProgramThatCannotStartGivesTheSystemsReason) {
    const CTempFolder folder;
    WriteFile(folder / "not-executable", "#!/bin/sh\n");
    // Without a single execute bit even root may not run the file, so EACCES does not depend on
    // who runs the test.
    std::filesystem::permissions(folder / "not-executable", std::filesystem::perms::owner_read);
    struct Case {
        std::string sProgram;
        int iErrno;
        const char* sReason;
    };
    const Case cases[] = {
        {folder / "missing", ENOENT, "No such file or directory"},
        {folder / "not-executable", EACCES, "Permission denied"},
        {folder.Path().string(), EACCES, "Permission denied"},
        // A bare name is a path like any other: no search along PATH.
        {"sh", ENOENT, "No such file or directory"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sProgram);
        try {
            RunProcess({testCase.sProgram, "-c", "exit 0"});
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            // The failure arrives as an exception with the errno value, so it cannot be mistaken
            // for an exit code of the program, such as the 127 of a shell.
            EXPECT_EQ(error.code().value(), testCase.iErrno);
            EXPECT_EQ(error.code().message(), testCase.sReason);
            EXPECT_EQ(std::string(error.what()),
                      "posix_spawn " + testCase.sProgram + ": " + testCase.sReason);
        }
    }
}

TEST(ProcessRunner, AnEmptyArgumentVectorIsRefused) {
    EXPECT_THROW(RunProcess({}), std::invalid_argument);
}

} // namespace
