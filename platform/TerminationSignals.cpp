/*
 * Passes SIGTERM and SIGINT to the event loop through a pipe whose read end becomes readable.
 * Which of the two arrived does not matter here: Drain throws the bytes away. CServerSignals
 * handles the same two signals, and a process has one handler per signal, so the object built
 * later takes them over.
 */
#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// The write end for the handler; a signal handler can reach nothing but a plain global.
volatile sig_atomic_t g_iSignalWriteFd = -1;

extern "C" void OnTerminationSignal(int iSignal) {
    const int iSavedErrno = errno;
    const char cSignal = static_cast<char>(iSignal);
    [[maybe_unused]] const ssize_t iIgnored = ::write(g_iSignalWriteFd, &cSignal, 1);
    errno = iSavedErrno;
}

void SetHandler(int iSignal, void (*pHandler)(int)) {
    struct sigaction action {};
    action.sa_handler = pHandler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls that can be restarted go on after the handler instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(iSignal, &action, nullptr);
}

} // namespace

CTerminationSignals::CTerminationSignals() {
    int fds[2];
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and Drain ends when the
    // pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2 for termination signals");
    }
    m_readEnd = CFileDescriptor(fds[0]);
    m_writeEnd = CFileDescriptor(fds[1]);
    g_iSignalWriteFd = m_writeEnd.Get();
    SetHandler(SIGTERM, OnTerminationSignal);
    SetHandler(SIGINT, OnTerminationSignal);
}

CTerminationSignals::~CTerminationSignals() {
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    g_iSignalWriteFd = -1;
}

void CTerminationSignals::Drain() const {
    char buffer[64];
    while (::read(m_readEnd.Get(), buffer, sizeof buffer) > 0) {
    }
}
