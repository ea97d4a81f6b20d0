/*
 * Checks the plain-language causes that PlainCause gives for an error code and the use it arose
 * in, and the shortage that DescriptorShortage reports. The texts quote the limits in force, so
 * the tests set soft limits of their own process through CSoftLimit before they ask. The limits
 * hold for the whole process and go back to their old values when the CSoftLimit object leaves its
 * scope.
 */
#include "platform/PlainCause.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <system_error>

namespace {

// Sets a soft limit of this process for the test's length, and puts the old one back.
class CSoftLimit {
public:
    CSoftLimit(int iResource, rlim_t iSoft) : m_iResource(iResource) {
        ::getrlimit(iResource, &m_old);
        // The hard limit is carried over unchanged. A process without privileges could not raise
        // it again, and the destructor could then not put the old soft limit back.
        rlimit limit = m_old;
        limit.rlim_cur = iSoft;
        EXPECT_EQ(::setrlimit(iResource, &limit), 0);
    }
    ~CSoftLimit() { ::setrlimit(m_iResource, &m_old); }

private:
    int m_iResource;
    rlimit m_old{};
};

// The texts are looked for within the cause rather than compared with all of it, so a case can
// leave out what comes before or after the part it names.
TEST(PlainCause, NamesTheLimitMetAndWhatRaisesIt) {
    const struct {
        const char* sCondition;
        // Numbers of the generic and the system category are both read as errno values. The last
        // case gives the number of EMFILE in another category, where it means something else, so
        // no cause may come back.
        std::error_code code;
        // The use decides what a code means. EAGAIN names the process limit for NewThread and
        // NewProcess but nothing for Other, and ENOSPC is a full file system for a folder but a
        // lack of watches for DropFolderWatch.
        ESystemUse use;
        std::optional<std::string> sNamed; // nothing: the system's own text says it
    } cases[] = {
        {"the server's descriptors used up",
         {EMFILE, std::generic_category()},
         ESystemUse::Other,
         "as many files open as its descriptor limit allows (40); raise it with ulimit -n, or "
         "LimitNOFILE= in the service's unit"},
        {"the system's descriptors used up",
         {ENFILE, std::system_category()},
         ESystemUse::Other,
         "the system has as many files open as it allows; raise fs.file-max"},
        {"no thread for the process limit",
         {EAGAIN, std::generic_category()},
         ESystemUse::NewThread,
         "is reached; raise it with ulimit -u, or TasksMax= and LimitNPROC="},
        {"a resource busy for a moment, not a limit",
         {EAGAIN, std::generic_category()},
         ESystemUse::Other,
         std::nullopt},
        {"no memory without a memory limit",
         {ENOMEM, std::generic_category()},
         ESystemUse::Other,
         "the system is out of memory"},
        {"a missing file", {ENOENT, std::generic_category()}, ESystemUse::Other, std::nullopt},
        {"a read-only drop folder",
         {EROFS, std::generic_category()},
         ESystemUse::DropFolder,
         "the drop folder is on a read-only file system; mount it read-write"},
        {"a read-only database folder",
         {EROFS, std::system_category()},
         ESystemUse::DatabaseFolder,
         "the database folder is on a read-only file system; mount it read-write"},
        {"a full temporary folder",
         {ENOSPC, std::generic_category()},
         ESystemUse::TemporaryFolder,
         "the file system of the temporary folder is full; free some space there, or point "
         "TMPDIR at a folder with room"},
        {"a full snapshot folder",
         {ENOSPC, std::generic_category()},
         ESystemUse::SnapshotFolder,
         "the file system of the snapshot folder is full; free some space there"},
        {"a full claim folder",
         {ENOSPC, std::generic_category()},
         ESystemUse::ClaimFolder,
         "the file system of the drop folder (where files are taken aside for their import) is "
         "full"},
        {"a used-up quota",
         {EDQUOT, std::generic_category()},
         ESystemUse::DatabaseFolder,
         "has used up its disk quota on the file system of the database folder; free some space "
         "there or raise the quota"},
        {"no inotify watch left",
         {ENOSPC, std::generic_category()},
         ESystemUse::DropFolderWatch,
         "raise fs.inotify.max_user_watches with sysctl"},
        {"no inotify instance or descriptor left",
         {EMFILE, std::generic_category()},
         ESystemUse::DropFolderWatch,
         "(40); raise it with ulimit -n, or LimitNOFILE= in the "
         "service's unit; or the limit on inotify instances of user "},
        {"no shell for the process limit",
         {EAGAIN, std::generic_category()},
         ESystemUse::NewProcess,
         "is reached; raise it with ulimit -u, or TasksMax= and LimitNPROC="},
        {"another category's number",
         {EMFILE, std::future_category()},
         ESystemUse::Other,
         std::nullopt},
    };
    // The descriptor cases expect this 40 in their text, so the limit must be in force before
    // PlainCause is called.
    const CSoftLimit descriptors(RLIMIT_NOFILE, 40);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sCondition);
        const auto sCause = PlainCause(testCase.code, testCase.use);
        // Stops the test on a missing or an unexpected cause, and prints the unexpected one. After
        // it, a cause that is there has an expected text to look for.
        ASSERT_EQ(sCause.has_value(), testCase.sNamed.has_value()) << sCause.value_or("");
        if (sCause) {
            EXPECT_NE(sCause->find(*testCase.sNamed), std::string::npos) << *sCause;
        }
    }
}

TEST(PlainCause, UnderAMemoryLimitWithoutRoomForAStackTheMemoryLimitIsNamed) {
    // 2^45 bytes are 2^25 MB, the 33554432 MB in the expected text. The stack limit of 2^46 bytes
    // is twice that, so a stack of that size cannot fit into the address space.
    constexpr rlim_t kMemory = rlim_t{1} << 45;
    constexpr rlim_t kStack = rlim_t{1} << 46;
    rlimit addressSpace{};
    rlimit stackSize{};
    ::getrlimit(RLIMIT_AS, &addressSpace);
    ::getrlimit(RLIMIT_STACK, &stackSize);
    // A soft limit can go no higher than its hard limit, so a hard stack limit below kStack would
    // make CSoftLimit fail. An unlimited stack passes, because RLIM_INFINITY is the largest value
    // of its type.
    if (addressSpace.rlim_max != RLIM_INFINITY || stackSize.rlim_max < kStack) {
        GTEST_SKIP() << "the address space or the stack is limited already; a test may not raise "
                        "a hard limit";
    }
    unsigned long nPages = 0;
    // The first number in statm is the size of the address space in pages. At most half of kMemory
    // may be in use, which leaves the test at least 2^44 bytes to work with once the limit is set.
    // A file that cannot be read skips the test too.
    if (std::ifstream statm("/proc/self/statm");
        !(statm >> nPages) || nPages * ::sysconf(_SC_PAGESIZE) > kMemory / 2) {
        GTEST_SKIP() << "the process holds too much address space to be limited (a sanitizer "
                        "reserves far more)";
    }
    // A stack limit larger than what the address space has left.
    const CSoftLimit stack(RLIMIT_STACK, kStack);
    const CSoftLimit memory(RLIMIT_AS, kMemory);
    // The same EAGAIN for a new thread names the process limit in the table above. Here the stack
    // has no room under the memory limit, so the memory limit must be named instead.
    const auto sThread = PlainCause(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    ESystemUse::NewThread);
    const auto sMemory =
        PlainCause(std::make_error_code(std::errc::not_enough_memory), ESystemUse::Other);
    // Both must be there before the loop below dereferences them.
    ASSERT_TRUE(sThread && sMemory);
    for (const std::string& sCause : {*sThread, *sMemory}) {
        EXPECT_NE(sCause.find("the memory limit (33554432 MB) is reached; raise it with ulimit -v, "
                              "or LimitAS= in the service's unit"),
                  std::string::npos)
            << sCause;
    }
}

TEST(DescriptorShortage, RefusesFewerDescriptorsThanTheServerNeeds) {
    const struct {
        rlim_t iLimit;
        // The limit itself is enough and one less is not. The text below spells out 63 and 64, so
        // it has to change together with kFewestDescriptors.
        bool bShort;
    } cases[] = {{kFewestDescriptors - 1, true}, {kFewestDescriptors, false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.iLimit);
        const CSoftLimit descriptors(RLIMIT_NOFILE, testCase.iLimit);
        const auto sShortage = DescriptorShortage();
        EXPECT_EQ(sShortage.has_value(), testCase.bShort);
        if (sShortage) {
            EXPECT_EQ(*sShortage, "the descriptor limit lets the server open 63 files at once, and "
                                  "it needs at least 64; raise the limit with ulimit -n, or "
                                  "LimitNOFILE= in the service's unit");
        }
    }
}

} // namespace
