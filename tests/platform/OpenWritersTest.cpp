/*
 * Checks that FindOpenWriters, asked through a descriptor this process holds for reading, tells
 * whether another process has the same file open for writing. In each round a shell opens the file
 * in one mode and the answers before and after are compared.
 */
#include "platform/OpenWriters.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

namespace {

TEST(OpenWriters, AnotherProcessHoldingTheFileForWritingIsSeen) {
    struct Case {
        const char* sCondition;
        const char* sRedirect; // how another process holds the file open, as the shell says it
        EOpenWriters expected;
    };
    const Case cases[] = {
        {"held for reading", "<", EOpenWriters::None},
        {"held for appending", ">>", EOpenWriters::Some},
        {"held for reading and writing", "<>", EOpenWriters::Some},
    };
    const CTempFolder folder;
    const std::string sPath = folder / "roll.csv";
    WriteFile(sPath, "id\n");
    // As the server holds a file it looks at.
    const CFileDescriptor file(::open(sPath.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.IsValid());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        EXPECT_EQ(FindOpenWriters(file.Get()), EOpenWriters::None);
        // The shell prints open only after descriptor 3 is open, so the line read below means the
        // file is held. Its read x then keeps it waiting. A holder must not outlive its round,
        // since the next one expects None first.
        CChildProcess holder(
            {"/bin/sh", "-c",
             std::string("exec 3") + testCase.sRedirect + "\"$0\"; echo open; read x", sPath},
            CChildProcess::EStreams::Pipes);
        ASSERT_EQ(holder.ReadLine(), "open");
        EXPECT_EQ(FindOpenWriters(file.Get()), testCase.expected);
    }
}

} // namespace
