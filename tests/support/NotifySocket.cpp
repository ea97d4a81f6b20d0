/*
 * Binds a Unix datagram socket to a name and hands out what arrives, one datagram per call.
 * Receive waits with poll, then shares the non-blocking read of ReceivePending.
 */
#include "NotifySocket.h"

#include <cstddef>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kWaitMilliseconds = 60000;

} // namespace

CNotifySocket::CNotifySocket(std::string sName) : m_sName(std::move(sName)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name as long as sun_path is refused too, so a path keeps a NUL after it.
    if (m_sName.empty() || m_sName.size() >= sizeof address.sun_path) {
        throw std::invalid_argument("notify socket name: " + m_sName);
    }
    std::memcpy(address.sun_path, m_sName.data(), m_sName.size());
    // Linux marks an abstract name by a leading NUL byte; m_sName keeps the '@'.
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    m_iFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_iFd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    // The length stops at the name's last byte, since trailing NULs would count as part of an
    // abstract name.
    const auto iLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_sName.size());
    if (::bind(m_iFd, reinterpret_cast<const sockaddr*>(&address), iLength) != 0) {
        // Saved first because close may change errno. The destructor does not run when a
        // constructor throws, so the descriptor is closed here.
        const int iError = errno;
        ::close(m_iFd);
        throw std::system_error(iError, std::generic_category(), "bind " + m_sName);
    }
}

CNotifySocket::~CNotifySocket() {
    ::close(m_iFd);
    if (m_sName[0] == '/') {
        ::unlink(m_sName.c_str());
    }
}

std::optional<std::string> CNotifySocket::Receive() const {
    pollfd readable{m_iFd, POLLIN, 0};
    if (::poll(&readable, 1, kWaitMilliseconds) != 1) {
        return std::nullopt;
    }
    return ReceivePending();
}

std::optional<std::string> CNotifySocket::ReceivePending() const {
    char buffer[4096];
    const ssize_t iSize = ::recv(m_iFd, buffer, sizeof buffer, MSG_DONTWAIT);
    // An empty datagram has size 0 and comes back as an empty string, not as nothing.
    if (iSize < 0) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(iSize));
}
