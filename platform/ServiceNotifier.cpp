/*
 * Sends one datagram per Notify call through a socket made for that call, so nothing stays open in
 * between. The name is read from the environment once, at construction; an empty one turns each
 * Notify into a success that sends nothing.
 */
#include "platform/ServiceNotifier.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

} // namespace

CServiceNotifier::CServiceNotifier() {
    if (const char* sName = std::getenv("NOTIFY_SOCKET")) {
        m_sSocketName = sName;
    }
}

std::error_code CServiceNotifier::Notify(const std::string& sState) const {
    if (m_sSocketName.empty()) {
        return {};
    }
    if (m_sSocketName[0] != '/' && m_sSocketName[0] != '@') {
        return std::make_error_code(std::errc::address_family_not_supported);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name as long as sun_path is refused too, so a zero byte from the initialization always
    // follows the copied name.
    if (m_sSocketName.size() >= sizeof address.sun_path) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    std::memcpy(address.sun_path, m_sSocketName.data(), m_sSocketName.size());
    // "@abc" becomes a zero byte and "abc", and all 4 bytes count in the address length.
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    // An abstract name is exactly as long as given: no terminating null counts.
    const auto iAddressLength =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_sSocketName.size());
    const CFileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid()) {
        return LastError();
    }
    if (::sendto(socket.Get(), sState.data(), sState.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), iAddressLength) < 0) {
        // The error is taken before the socket's destructor runs, so closing cannot change it.
        return LastError();
    }
    return {};
}
