/*
 * Carries caught signals from the handler to the event loop as bytes in a pipe, one byte per
 * signal holding its number. The constructor makes the pipe and then installs the handlers; Drain
 * later reads the bytes and sorts them into reload or terminate. The handler and the object share
 * only the global descriptor number.
 */
#include "platform/ServerSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int kCaughtSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; a signal handler can reach nothing but a plain global.
volatile sig_atomic_t g_iSignalWriteFd = -1;

extern "C" void OnServerSignal(int iSignal) {
    // The interrupted code may be about to read errno, so the write must not leave its own there.
    const int iSavedErrno = errno;
    const char cSignal = static_cast<char>(iSignal);
    [[maybe_unused]] const ssize_t iIgnored = ::write(g_iSignalWriteFd, &cSignal, 1);
    errno = iSavedErrno;
}

void SetHandler(int iSignal, void (*pHandler)(int)) {
    struct sigaction action {};
    action.sa_handler = pHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(iSignal, &action, nullptr);
}

} // namespace

CServerSignals::CServerSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2 for server signals");
    }
    m_readEnd = CFileDescriptor(fds[0]);
    m_writeEnd = CFileDescriptor(fds[1]);
    // Set before the handlers are installed, so the first signal already finds the pipe.
    g_iSignalWriteFd = m_writeEnd.Get();
    for (const int iSignal : kCaughtSignals) {
        SetHandler(iSignal, OnServerSignal);
    }
}

CServerSignals::~CServerSignals() {
    // The members close the pipe only after this body, so the handlers are gone before their
    // descriptor is.
    for (const int iSignal : kCaughtSignals) {
        SetHandler(iSignal, SIG_DFL);
    }
    g_iSignalWriteFd = -1;
}

CPendingSignals CServerSignals::Drain() const {
    CPendingSignals pending;
    char buffer[64];
    ssize_t iRead = 0;
    while ((iRead = ::read(m_readEnd.Get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < iRead; ++i) {
            if (buffer[i] == SIGHUP) {
                pending.bReload = true;
            } else {
                pending.bTerminate = true;
            }
        }
    }
    return pending;
}
