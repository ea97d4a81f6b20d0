/*
 * Checks how CLogBuffer turns messages into numbered, timed lines and keeps them. Lines are
 * numbered from 0 across the buffer's whole life, while only the newest 1000 are held. Most tests
 * pass a fixed time, so the text can be compared exactly.
 */
#include "log/LogBuffer.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Only the time is set. The date stays zero, which does no harm because the lines show none.
std::tm TimeOfDay(int iHour, int iMinute, int iSecond) {
    std::tm tmLocal{};
    tmLocal.tm_hour = iHour;
    tmLocal.tm_min = iMinute;
    tmLocal.tm_sec = iSecond;
    return tmLocal;
}

TEST(LogBuffer, FormatsNumberTimeAndMessage) {
    CLogBuffer buffer;
    // These lines take the numbers 0 to 9, so the next one is 10.
    for (int i = 0; i < 10; ++i) {
        buffer.AddLine("earlier", TimeOfDay(0, 0, 0));
    }
    EXPECT_EQ(buffer.AddLine("Started", TimeOfDay(9, 5, 7)), "[10] [09:05:07] : Started\n");
}

TEST(LogBuffer, MessagesAreNeverTakenAsFormats) {
    struct Case {
        const char* sMessage;
        const char* sExpected;
    };
    const Case cases[] = {
        {"", "[0] [23:59:59] : \n"},
        {"100% done %1% %s %i %%", "[1] [23:59:59] : 100% done %1% %s %i %%\n"},
    };
    // The cases share one buffer, so the expected numbers follow their order in the array.
    CLogBuffer buffer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sMessage);
        EXPECT_EQ(buffer.AddLine(testCase.sMessage, TimeOfDay(23, 59, 59)), testCase.sExpected);
    }
}

TEST(LogBuffer, UsesTheLocalClockWhenNoTimeIsGiven) {
    CLogBuffer buffer;
    EXPECT_TRUE(
        std::regex_match(buffer.AddLine("now"),
                         std::regex(R"(\[0\] \[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\] : now\n)")));
}

TEST(LogBuffer, The1001stLinePushesOutTheFirstAndEachLineKeepsItsLevel) {
    CLogBuffer buffer;
    const ELogLevel aLevel[] = {ELogLevel::Info, ELogLevel::Warning, ELogLevel::Error};
    // Adds 1001 lines, numbered 0 to 1000. Levels repeat every three lines: 1 and 1000 both leave
    // remainder 1 and are warnings, 2 is an error and 3 is information.
    for (int i = 0; i <= 1000; ++i) {
        buffer.AddLine("line " + std::to_string(i), TimeOfDay(12, 0, 0), aLevel[i % 3]);
    }
    ASSERT_EQ(buffer.Lines().size(), 1000u);
    EXPECT_EQ(buffer.Lines().front().sText, "[1] [12:00:00] : line 1\n");
    EXPECT_EQ(buffer.Lines().front().eLevel, ELogLevel::Warning);
    EXPECT_EQ(buffer.Lines().back().sText, "[1000] [12:00:00] : line 1000\n");
    EXPECT_EQ(buffer.Lines().back().eLevel, ELogLevel::Warning);
    EXPECT_EQ(buffer.Lines()[1].eLevel, ELogLevel::Error);
    EXPECT_EQ(buffer.Lines()[2].eLevel, ELogLevel::Info);
    const std::string sText = buffer.FullText();
    // The first line is 24 characters long and the last 30, line break included.
    EXPECT_EQ(sText.substr(0, 24), "[1] [12:00:00] : line 1\n");
    EXPECT_EQ(sText.substr(sText.size() - 30), "[1000] [12:00:00] : line 1000\n");
}

TEST(LogBuffer, ClearEmptiesTheBufferButTheNumberingGoesOn) {
    CLogBuffer buffer;
    buffer.AddLine("a", TimeOfDay(1, 2, 3));
    buffer.AddLine("b", TimeOfDay(1, 2, 3));
    buffer.Clear();
    EXPECT_TRUE(buffer.Lines().empty());
    EXPECT_EQ(buffer.FullText(), "");
    buffer.AddLine("c", TimeOfDay(1, 2, 3));
    EXPECT_EQ(buffer.FullText(), "[2] [01:02:03] : c\n");
}

} // namespace
