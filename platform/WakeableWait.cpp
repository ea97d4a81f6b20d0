/*
 * Joins a watched descriptor and an eventfd in one poll, so Wake can end a wait from another
 * thread by writing to the eventfd. Wait does not say what ended it; the caller looks for itself.
 */
#include "platform/WakeableWait.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

CWakeableWait::CWakeableWait() : m_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!m_event.IsValid()) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

void CWakeableWait::Wait(int iFd, std::chrono::milliseconds timeout) {
    pollfd afd[2] = {{m_event.Get(), POLLIN, 0}, {iFd, POLLIN, 0}};
    // A negative timeout would make poll wait without limit; raised to 0, it looks once and
    // returns.
    const int iTimeout =
        static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
    // A signal ends the wait early, which costs nothing but one more look.
    if (::poll(afd, iFd >= 0 ? 2 : 1, iTimeout) > 0 && (afd[0].revents & POLLIN)) {
        // The read sets the counter back to 0, so several wake-ups given before it end one wait
        // together.
        std::uint64_t iCount = 0;
        [[maybe_unused]] const ssize_t iRead = ::read(m_event.Get(), &iCount, sizeof iCount);
    }
}

void CWakeableWait::Wake() const {
    const std::uint64_t iOne = 1;
    [[maybe_unused]] const ssize_t iWritten = ::write(m_event.Get(), &iOne, sizeof iOne);
}
