/*
 * Sends messages around the length kLongestLogLine through LogMessage() and compares the captured
 * line with the expected cut and its note of the bytes left out.
 */
#include "log/LogMessage.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogMessage, ALineLongerThanTheBoundIsCutThereWithANoteOfWhatWasLeftOut) {
    struct Case {
        const char* sCondition;
        std::string sMessage;
        std::string sExpected;
    };
    const std::string sFull(kLongestLogLine, 'a');
    // "é" is two bytes: the cut falls inside it and goes back to its start.
    const std::string sAccentAtTheBound = std::string(kLongestLogLine - 1, 'a') + "\xC3\xA9" + "b";
    // The bound applies to the line as written. In the last case the line break becomes a
    // backslash and an n: the backslash is the last byte that fits, and the n is the 1 byte left
    // out.
    const Case cases[] = {
        {"a line of exactly the bound", sFull, sFull},
        {"one byte more", sFull + "b", sFull + "... (1 bytes more)"},
        {"a megabyte more", sFull + std::string(1 << 20, 'b'), sFull + "... (1048576 bytes more)"},
        {"a character across the bound", sAccentAtTheBound,
         std::string(kLongestLogLine - 1, 'a') + "... (3 bytes more)"},
        {"escapes counted as written", std::string(kLongestLogLine - 1, 'a') + "\n",
         std::string(kLongestLogLine - 1, 'a') + "\\... (1 bytes more)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const CLogCapture log;
        LogMessage(ELogLevel::Warning, testCase.sMessage);
        ASSERT_EQ(log.Lines().size(), 1U);
        EXPECT_EQ(log.Lines().front(), testCase.sExpected);
    }
}

} // namespace
