#include "platform/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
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

    void Open(int iFd, const char* sPath, int iFlags) {
        Check(::posix_spawn_file_actions_addopen(&m_actions, iFd, sPath, iFlags, 0),
              "posix_spawn_file_actions_addopen");
    }
    // dup2 clears close-on-exec on the copy, so only the child's own end reaches it. The
    // descriptor must not be iTarget itself: a dup2 onto itself keeps the flag.
    void Duplicate(int iFd, int iTarget) {
        Check(::posix_spawn_file_actions_adddup2(&m_actions, iFd, iTarget),
              "posix_spawn_file_actions_adddup2");
    }
    void Duplicate(const CFileDescriptor& fd, int iTarget) { Duplicate(fd.Get(), iTarget); }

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
// would make it unstoppable, an ignored SIGPIPE would change how it fails on a closed pipe. It
// leads a process group of its own, which takes in whatever it starts.
void PrepareAttributes(CSpawnAttributes& attributes) {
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
    Check(::posix_spawnattr_setpgroup(attributes.Get(), 0), "posix_spawnattr_setpgroup");
    Check(::posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGDEF |
                                                           POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETPGROUP),
          "posix_spawnattr_setflags");
}

struct SPipe {
    CFileDescriptor readEnd;
    CFileDescriptor writeEnd;
};

SPipe MakePipe(const std::string& sProgram) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2 for " + sProgram);
    }
    return {CFileDescriptor(fds[0]), CFileDescriptor(fds[1])};
}

int WaitFor(pid_t iPid) {
    int iStatus = 0;
    while (::waitpid(iPid, &iStatus, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
    }
    return iStatus;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the server. Blocked for
// this thread while the object lives; one raised meanwhile is taken back before the mask returns.
class CSigpipeHeld : boost::noncopyable {
public:
    CSigpipeHeld() {
        ::sigemptyset(&m_sigpipe);
        ::sigaddset(&m_sigpipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_sigpipe, &m_previous);
    }
    ~CSigpipeHeld() {
        const timespec noWait{0, 0};
        while (::sigtimedwait(&m_sigpipe, nullptr, &noWait) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_sigpipe{};
    sigset_t m_previous{};
};

} // namespace

std::string CProcessResult::Describe() const {
    return (bKilled ? "killed by signal " : "exit code ") + std::to_string(iCode);
}

CChildProcess::CChildProcess(const std::vector<std::string>& asArguments, EStreams streams,
                             std::optional<CInheritedFile> inherited) {
    if (asArguments.empty()) {
        throw std::invalid_argument("a child process needs the program's path");
    }
    m_sProgram = asArguments.front();

    CSpawnFileActions actions;
    SPipe error = MakePipe(m_sProgram);
    std::optional<SPipe> input;
    std::optional<SPipe> output;
    if (streams == EStreams::Pipes) {
        input = MakePipe(m_sProgram);
        output = MakePipe(m_sProgram);
        actions.Duplicate(input->readEnd, STDIN_FILENO);
        actions.Duplicate(output->writeEnd, STDOUT_FILENO);
    } else {
        actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
        actions.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);
    }
    actions.Duplicate(error.writeEnd, STDERR_FILENO);
    // A copy under another number when the file happens to have the child's number already.
    CFileDescriptor inheritedCopy;
    if (inherited) {
        int iFd = inherited->iFd;
        if (iFd == inherited->iChildFd) {
            inheritedCopy = CFileDescriptor(::fcntl(iFd, F_DUPFD_CLOEXEC, iFd + 1));
            if (!inheritedCopy.IsValid()) {
                throw std::system_error(errno, std::generic_category(), "fcntl for " + m_sProgram);
            }
            iFd = inheritedCopy.Get();
        }
        actions.Duplicate(iFd, inherited->iChildFd);
    }
    CSpawnAttributes attributes;
    PrepareAttributes(attributes);

    std::vector<char*> argv;
    for (const auto& sArgument : asArguments) {
        // posix_spawn takes char* const[] for historical reasons and changes nothing.
        argv.push_back(const_cast<char*>(sArgument.c_str()));
    }
    argv.push_back(nullptr);
    Check(::posix_spawn(&m_iPid, m_sProgram.c_str(), actions.Get(), attributes.Get(), argv.data(),
                        environ),
          "posix_spawn " + m_sProgram);

    // Through syscall: the C library's header of Debian 12 declares pidfd_open without C linkage.
    m_exit = CFileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, m_iPid, 0)));
    if (!m_exit.IsValid()) {
        const int iError = errno;
        End();
        WaitFor(std::exchange(m_iPid, -1));
        throw std::system_error(iError, std::generic_category(), "pidfd_open for " + m_sProgram);
    }
    // Our copies of the child's ends would keep its pipes open after it has ended.
    m_error = std::move(error.readEnd);
    if (input) {
        m_input = std::move(input->writeEnd);
        m_output = std::move(output->readEnd);
    }
}

CChildProcess::~CChildProcess() {
    if (m_iPid <= 0) {
        return;
    }
    End();
    m_input.Close();
    m_output.Close();
    m_error.Close();
    try {
        WaitFor(m_iPid);
    } catch (const std::system_error&) {
        // Nothing left to release: the kernel reaps the child with the server.
    }
}

void CChildProcess::End() {
    // Until it is reaped the program's number stays its group's, also after it has exited, so
    // the signal can reach no other process.
    if (m_iPid > 0) {
        ::kill(-m_iPid, SIGKILL);
    }
}

std::optional<std::string> CChildProcess::ReadLine() {
    for (;;) {
        const auto iEnd = m_sOutput.find('\n');
        if (iEnd != std::string::npos) {
            std::string sLine = m_sOutput.substr(0, iEnd);
            m_sOutput.erase(0, iEnd + 1);
            return sLine;
        }
        if (!m_output.IsValid()) {
            if (m_sOutput.empty()) {
                return std::nullopt;
            }
            return std::exchange(m_sOutput, {});
        }
        Pump();
    }
}

bool CChildProcess::Write(const std::string& sText) {
    if (!m_input.IsValid()) {
        return false;
    }
    const CSigpipeHeld sigpipeHeld;
    for (std::size_t iWritten = 0; iWritten < sText.size();) {
        const ssize_t iDone =
            ::write(m_input.Get(), sText.data() + iWritten, sText.size() - iWritten);
        if (iDone < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        iWritten += static_cast<std::size_t>(iDone);
    }
    return true;
}

void CChildProcess::WhileWaiting(std::chrono::milliseconds interval,
                                 std::function<void()> waiting) {
    m_waitingInterval = interval;
    m_waiting = std::move(waiting);
}

void CChildProcess::CloseInput() {
    m_input.Close();
}

CProcessResult CChildProcess::Wait() {
    CloseInput();
    while (!m_bExited) {
        Pump();
        m_sOutput.clear();
    }
    const int iStatus = WaitFor(std::exchange(m_iPid, -1));
    if (m_iReadError != 0) {
        throw std::system_error(m_iReadError, std::generic_category(),
                                "read the output of " + m_sProgram);
    }
    CProcessResult result;
    result.bKilled = WIFSIGNALED(iStatus);
    result.iCode = result.bKilled ? WTERMSIG(iStatus) : WEXITSTATUS(iStatus);
    result.errorOutput = m_errorOutput;
    return result;
}

void CChildProcess::Pump() {
    if (m_bExited) {
        return;
    }
    pollfd afd[3];
    nfds_t iCount = 0;
    for (const auto* pFd : {&m_output, &m_error, &m_exit}) {
        if (pFd->IsValid()) {
            afd[iCount++] = pollfd{pFd->Get(), POLLIN, 0};
        }
    }
    const int iReady = ::poll(afd, iCount, static_cast<int>(m_waitingInterval.count()));
    if (iReady == 0 && m_waiting) {
        m_waiting();
        return;
    }
    if (iReady < 0) {
        if (errno != EINTR) {
            m_iReadError = errno;
            m_output.Close();
            m_error.Close();
        }
        return;
    }
    bool bExited = false;
    for (nfds_t i = 0; i < iCount; ++i) {
        if (afd[i].revents == 0) {
            continue;
        }
        if (afd[i].fd == m_exit.Get()) {
            bExited = true;
        } else if (afd[i].fd == m_output.Get()) {
            ReadInto(m_output, true);
        } else {
            ReadInto(m_error, false);
        }
    }
    if (bExited) {
        TakeExit();
    }
}

void CChildProcess::TakeExit() {
    m_bExited = true;
    // A process the program left behind may hold its pipes open for as long as it likes.
    End();
    for (auto* pFd : {&m_output, &m_error}) {
        if (pFd->IsValid()) {
            ::fcntl(pFd->Get(), F_SETFL, ::fcntl(pFd->Get(), F_GETFL) | O_NONBLOCK);
        }
    }
    while (m_output.IsValid()) {
        ReadInto(m_output, true);
    }
    while (m_error.IsValid()) {
        ReadInto(m_error, false);
    }
}

void CChildProcess::ReadInto(CFileDescriptor& fd, bool bOutput) {
    char buffer[65536];
    ssize_t iRead = 0;
    do {
        iRead = ::read(fd.Get(), buffer, sizeof buffer);
    } while (iRead < 0 && errno == EINTR);
    // Nothing more to wait for: only the drain after the exit reads without blocking.
    if (iRead < 0 && errno != EAGAIN) {
        m_iReadError = errno;
    }
    if (iRead <= 0) {
        // Closed also after a failed read, so a child still writing ends instead of blocking.
        fd.Close();
        return;
    }
    m_nBytesRead += static_cast<std::size_t>(iRead);
    std::string_view sChunk(buffer, static_cast<std::size_t>(iRead));
    if (!bOutput) {
        m_errorOutput.Append(sChunk);
        return;
    }
    // The length of the line being read so far.
    const auto iLastEnd = m_sOutput.rfind('\n');
    std::size_t iPartial =
        iLastEnd == std::string::npos ? m_sOutput.size() : m_sOutput.size() - iLastEnd - 1;
    while (!sChunk.empty()) {
        const auto iEnd = sChunk.find('\n');
        const std::string_view sPart = sChunk.substr(0, iEnd);
        // Of a line too long to keep, the rest is dropped up to its line feed.
        if (!m_bOutputCut) {
            const std::size_t iTake = std::min(sPart.size(), kLongestLine - iPartial);
            m_sOutput.append(sPart.substr(0, iTake));
            iPartial += iTake;
            m_bOutputCut = iTake < sPart.size();
        }
        if (iEnd == std::string_view::npos) {
            return;
        }
        m_sOutput += '\n';
        iPartial = 0;
        m_bOutputCut = false;
        sChunk.remove_prefix(iEnd + 1);
    }
}

CProcessResult RunProcess(const std::vector<std::string>& asArguments) {
    return CChildProcess(asArguments, CChildProcess::EStreams::Null).Wait();
}
