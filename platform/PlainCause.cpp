/*
 * Turns the error code of a refused system call into a sentence naming the cause and a remedy.
 * PlainCause chooses by errno value and, where one value has several causes, by what the server
 * was doing; the helpers supply the folder's role and the limit's figure. WithPlainCause adds that
 * sentence to an exception's own text, while DescriptorShortage needs no error and checks the
 * limit beforehand. Limits are read when the text is built, not when the call failed.
 */
#include "platform/PlainCause.h"

#include "platform/FileAccess.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstddef>

namespace {

// The soft limit, or nothing when there is none.
std::optional<rlim_t> SoftLimit(int iResource) {
    rlimit limit{};
    // A failed query counts as no limit, so the messages leave the figure out.
    if (::getrlimit(iResource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return limit.rlim_cur;
}

// A limit of 1024 with an empty unit gives " (1024)"; no limit gives an empty string, so the
// sentence around it still reads whole.
std::string Counted(const std::optional<rlim_t>& limit, const char* sUnit) {
    return limit ? " (" + std::to_string(*limit) + sUnit + ")" : std::string();
}

// Whether the memory limit leaves room for one more thread's stack, whose size the stack limit
// sets (glibc takes 32 MB when there is none).
bool RoomForThreadStack() {
    const std::size_t nStack = SoftLimit(RLIMIT_STACK).value_or(32 * 1024 * 1024);
    // Tries the reservation instead of calculating what is left: address space counts against
    // RLIMIT_AS even under PROT_NONE, and no page is touched. The answer holds for this moment
    // only.
    void* pStack =
        ::mmap(nullptr, nStack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pStack == MAP_FAILED) {
        return false;
    }
    ::munmap(pStack, nStack);
    return true;
}

std::string MemoryLimit() {
    // The limit is in bytes and shown in whole megabytes, rounded down: 1610612736 becomes 1536
    // MB.
    const auto limit = SoftLimit(RLIMIT_AS);
    return "the memory limit" +
           (limit ? " (" + std::to_string(*limit / (1024 * 1024)) + " MB)" : std::string()) +
           " is reached; raise it with ulimit -v, or LimitAS= in the service's unit";
}

// The folder as the server's settings and documents name it.
std::string FolderOf(ESystemUse use) {
    switch (use) {
    case ESystemUse::DatabaseFolder:
        return "the database folder";
    case ESystemUse::DropFolder:
    case ESystemUse::DropFolderWatch:
        return "the drop folder";
    case ESystemUse::ClaimFolder:
        return "the drop folder (where files are taken aside for their import)";
    case ESystemUse::TemporaryFolder:
        return "the temporary folder";
    case ESystemUse::SnapshotFolder:
        return "the snapshot folder";
    // These uses have no folder of their own; the neutral words below keep the sentence whole when
    // a file system error comes with one of them.
    case ESystemUse::NewThread:
    case ESystemUse::NewProcess:
    case ESystemUse::Other:
        break;
    }
    return "the folder";
}

// What makes room in the folder besides freeing space.
std::string OtherRemedy(ESystemUse use) {
    return use == ESystemUse::TemporaryFolder ? ", or point TMPDIR at a folder with room" : "";
}

std::string ProcessLimit() {
    return "the limit on processes and threads of user " + EffectiveUserName() +
           Counted(SoftLimit(RLIMIT_NPROC), "") +
           " is reached; raise it with ulimit -u, or TasksMax= and LimitNPROC= in the service's "
           "unit";
}

} // namespace

std::optional<std::string> PlainCause(const std::error_code& code, ESystemUse use) {
    // The cases below are errno values, and a number from another category could match one by
    // chance.
    if (code.category() != std::generic_category() && code.category() != std::system_category()) {
        return std::nullopt;
    }
    switch (code.value()) {
    case EROFS:
        return FolderOf(use) + " is on a read-only file system; mount it read-write" +
               OtherRemedy(use);
    case ENOSPC:
        // inotify reports a used-up watch limit as ENOSPC too, so for the watch a full disk is not
        // the cause to name.
        if (use == ESystemUse::DropFolderWatch) {
            return "the limit on inotify watches of user " + EffectiveUserName() +
                   " is reached; raise fs.inotify.max_user_watches with sysctl";
        }
        return "the file system of " + FolderOf(use) + " is full; free some space there" +
               OtherRemedy(use);
    case EDQUOT:
        return "user " + EffectiveUserName() +
               " has used up its disk quota on the file system of " + FolderOf(use) +
               "; free some space there or raise the quota" + OtherRemedy(use);
    // Creating an inotify instance fails with EMFILE for either limit, and the code does not tell
    // which, so the watch gets both remedies.
    case EMFILE:
        return "the server has as many files open as its descriptor limit allows" +
               Counted(SoftLimit(RLIMIT_NOFILE), "") +
               "; raise it with ulimit -n, or LimitNOFILE= in the service's unit" +
               (use == ESystemUse::DropFolderWatch
                    ? "; or the limit on inotify instances of user " + EffectiveUserName() +
                          " is reached: raise fs.inotify.max_user_instances with sysctl"
                    : std::string());
    case ENFILE:
        return std::string("the system has as many files open as it allows; raise fs.file-max "
                           "with sysctl");
    case ENOMEM:
        // A memory limit that is set is taken as the cause without measuring; the system is named
        // only when there is none.
        return SoftLimit(RLIMIT_AS) ? MemoryLimit() : std::string("the system is out of memory");
    case EAGAIN:
        if (use == ESystemUse::NewProcess) {
            return ProcessLimit();
        }
        // Outside thread and process starts EAGAIN points to no particular limit, so the system's
        // own text has to do.
        if (use != ESystemUse::NewThread) {
            return std::nullopt;
        }
        // A thread's stack that the memory limit leaves no room for fails the same way.
        if (SoftLimit(RLIMIT_AS) && !RoomForThreadStack()) {
            return MemoryLimit();
        }
        return ProcessLimit();
    default:
        return std::nullopt;
    }
}

std::string WithPlainCause(const std::system_error& e, ESystemUse use) {
    const auto sCause = PlainCause(e.code(), use);
    return e.what() + (sCause ? ": " + *sCause : std::string());
}

std::optional<std::string> DescriptorShortage() {
    const auto limit = SoftLimit(RLIMIT_NOFILE);
    // No limit counts as enough. The bound itself passes: 64 gives nothing, 63 gives the message.
    if (!limit || *limit >= kFewestDescriptors) {
        return std::nullopt;
    }
    return "the descriptor limit lets the server open " + std::to_string(*limit) +
           " files at once, and it needs at least " + std::to_string(kFewestDescriptors) +
           "; raise the limit with ulimit -n, or LimitNOFILE= in the service's unit";
}
