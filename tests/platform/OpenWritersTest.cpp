#include "platform/OpenWriters.h"
#include "TempFolder.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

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
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        EXPECT_EQ(FindOpenWriters(sPath), EOpenWriters::None);
        CChildProcess holder(
            {"/bin/sh", "-c",
             std::string("exec 3") + testCase.sRedirect + "\"$0\"; echo open; read x", sPath},
            CChildProcess::EStreams::Pipes);
        ASSERT_EQ(holder.ReadLine(), "open");
        EXPECT_EQ(FindOpenWriters(sPath), testCase.expected);
    }
    EXPECT_EQ(FindOpenWriters(folder / "gone.csv"), EOpenWriters::None);
}

} // namespace
