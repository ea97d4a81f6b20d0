#include "ProcessRunner.h"

#include "FileDescriptor.h"

#include <boost/noncopyable.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

// The posix_spawn family reports its error as the result, not in errno.
void Check(int iResult, const std::string& sCall) {
    if (iResult != 0) {
        throw std::system_error(iResult, std::generic_category(), sCall);
    }
}

class CSpawnFileActions : boost::noncopyable {
public:
    CSpawnFileActions() {
        Check(::posix_spawn_file_actions_init(&m_actions), "posix_spawn_file_actions_init");
    }
    ~CSpawnFileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class CSpawnAttributes : boost::noncopyable {
public:
    CSpawnAttributes() { Check(::posix_spawnattr_init(&m_attributes), "posix_spawnattr_init"); }
    ~CSpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    posix_spawnattr_t* Get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// The child must not inherit the server's own handling of these: an ignored or blocked SIGTERM
// would make it unstoppable, an ignored SIGPIPE would change how it fails on a closed pipe.
void ResetSignals(CSpawnAttributes& attributes) {
    sigset_t defaults;
    ::sigemptyset(&defaults);
    for (const int iSignal : {SIGTERM, SIGINT, SIGPIPE}) {
        ::sigaddset(&defaults, iSignal);
    }
    sigset_t emptyMask;
    ::sigemptyset(&emptyMask);
    Check(::posix_spawnattr_setsigdefault(attributes.Get(), &defaults),
          "posix_spawnattr_setsigdefault");
    Check(::posix_spawnattr_setsigmask(attributes.Get(), &emptyMask), "posix_spawnattr_setsigmask");
    Check(::posix_spawnattr_setflags(attributes.Get(),
                                     POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
          "posix_spawnattr_setflags");
}

// Reads until the last writer has closed the pipe, so a child that writes more than the pipe holds
// never waits for us while we wait for it. 0, or the errno of a failed read.
int ReadToEnd(int iFd, std::string& sText) {
    char buffer[65536];
    for (;;) {
        const ssize_t iRead = ::read(iFd, buffer, sizeof buffer);
        if (iRead > 0) {
            sText.append(buffer, static_cast<std::size_t>(iRead));
        } else if (iRead == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

int WaitFor(pid_t iPid, const std::string& sProgram) {
    int iStatus = 0;
    while (::waitpid(iPid, &iStatus, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid " + sProgram);
        }
    }
    return iStatus;
}

} // namespace

std::string CProcessResult::Describe() const {
    return (bKilled ? "killed by signal " : "exit code ") + std::to_string(iCode);
}

CProcessResult RunProcess(const std::vector<std::string>& asArguments) {
    if (asArguments.empty()) {
        throw std::invalid_argument("RunProcess needs the program's path");
    }
    const std::string& sProgram = asArguments.front();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2 for " + sProgram);
    }
    CFileDescriptor readEnd(fds[0]);
    CFileDescriptor writeEnd(fds[1]);

    CSpawnFileActions actions;
    Check(::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "posix_spawn_file_actions_addopen");
    Check(
        ::posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        "posix_spawn_file_actions_addopen");
    // dup2 clears close-on-exec on the copy, so only standard error reaches the child.
    Check(::posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), STDERR_FILENO),
          "posix_spawn_file_actions_adddup2");
    CSpawnAttributes attributes;
    ResetSignals(attributes);

    std::vector<char*> argv;
    for (const auto& sArgument : asArguments) {
        // posix_spawn takes char* const[] for historical reasons and changes nothing.
        argv.push_back(const_cast<char*>(sArgument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t iPid = 0;
    Check(::posix_spawn(&iPid, sProgram.c_str(), actions.Get(), attributes.Get(), argv.data(),
                        environ),
          "posix_spawn " + sProgram);
    // Our copy of the write end would keep the pipe open after the child has ended.
    writeEnd.Close();

    CProcessResult result;
    const int iReadError = ReadToEnd(readEnd.Get(), result.sErrorOutput);
    // Closed before the wait, so a child still writing after a failed read ends instead of
    // blocking.
    readEnd.Close();
    const int iStatus = WaitFor(iPid, sProgram);
    if (iReadError != 0) {
        throw std::system_error(iReadError, std::generic_category(),
                                "read standard error of " + sProgram);
    }
    result.bKilled = WIFSIGNALED(iStatus);
    result.iCode = result.bKilled ? WTERMSIG(iStatus) : WEXITSTATUS(iStatus);
    return result;
}
