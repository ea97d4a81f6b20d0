#include "platform/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

// Every task runs to its end on a thread of its own but the first, even when an earlier one
// threw; the caller then gets the first failure in the tasks' order.
TEST(SideBySideTest, EveryTaskEndsBeforeTheFirstFailureInTheirOrderIsThrown) {
    std::atomic<int> nDone{0};
    std::thread::id firstThread;
    std::thread::id thirdThread;
    const std::vector<std::function<void()>> tasks = {
        [&] {
            firstThread = std::this_thread::get_id();
            ++nDone;
        },
        [&] {
            ++nDone;
            throw std::runtime_error("second");
        },
        [&] {
            thirdThread = std::this_thread::get_id();
            ++nDone;
            throw std::runtime_error("third");
        },
        [&] { ++nDone; },
    };
    std::string sThrown;
    try {
        RunSideBySide(tasks);
    } catch (const std::runtime_error& e) {
        sThrown = e.what();
    }
    EXPECT_EQ(sThrown, "second");
    EXPECT_EQ(nDone, 4);
    EXPECT_EQ(firstThread, std::this_thread::get_id());
    EXPECT_NE(thirdThread, std::this_thread::get_id());
}
