/*
 * Checks how CServiceNotifier sends a service's state to the socket that the NOTIFY_SOCKET
 * environment variable names, as systemd expects it. The tests set the variable first, then make
 * the notifier and look at the error code Notify returns, which is false when nothing failed. The
 * first two also look at what a listening socket received.
 */
#include "platform/ServiceNotifier.h"
#include "NotifySocket.h"
#include "ProcessState.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class ServiceNotifierTest : public testing::Test {
protected:
    CTempFolder m_folder;
};

TEST_F(ServiceNotifierTest, TheStateReachesTheSocketThatNotifySocketNames) {
    // A name with a leading @ means Linux's abstract namespace, where a socket has no file.
    const std::string asName[] = {m_folder / "notify", "@" + (m_folder / "abstract")};
    for (const auto& sName : asName) {
        SCOPED_TRACE(sName);
        const CNotifySocket socket(sName);
        const CEnvironmentVariable notifySocket("NOTIFY_SOCKET", sName);
        const CServiceNotifier notifier;
        EXPECT_FALSE(notifier.Notify("READY=1"));
        EXPECT_EQ(socket.Receive(), std::optional<std::string>("READY=1"));
        EXPECT_FALSE(notifier.Notify("STOPPING=1"));
        EXPECT_EQ(socket.Receive(), std::optional<std::string>("STOPPING=1"));
    }
}

TEST_F(ServiceNotifierTest, WithoutNotifySocketNothingIsSentAndNothingFails) {
    const CNotifySocket socket(m_folder / "notify");
    const CEnvironmentVariable notifySocket("NOTIFY_SOCKET", "");
    const CServiceNotifier notifier;
    EXPECT_FALSE(notifier.Notify("READY=1"));
    EXPECT_EQ(socket.ReceivePending(), std::nullopt);
}

TEST_F(ServiceNotifierTest, AFailedSendGivesTheReason) {
    struct Case {
        std::string sName;
        std::errc expected;
    };
    // A missing path is not found, while an abstract name has no file to miss and is refused. A
    // name that starts with neither / nor @ is no usable address, and 201 characters do not fit
    // into a Unix socket address.
    const Case cases[] = {
        {m_folder / "nobody listens here", std::errc::no_such_file_or_directory},
        {"@" + (m_folder / "nobody listens here"), std::errc::connection_refused},
        {"relative/socket", std::errc::address_family_not_supported},
        {"/" + std::string(200, 'x'), std::errc::filename_too_long},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        const CEnvironmentVariable notifySocket("NOTIFY_SOCKET", testCase.sName);
        EXPECT_EQ(CServiceNotifier().Notify("READY=1"), std::make_error_code(testCase.expected));
    }
}

} // namespace
