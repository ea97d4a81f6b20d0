#pragma once

#include <string>
#include <system_error>

// Tells the service manager how the server is doing, in the notify protocol of systemd: one
// datagram of "KEY=value" lines to the AF_UNIX socket that NOTIFY_SOCKET names (a name starting
// with '@' lies in the abstract namespace). Without NOTIFY_SOCKET it sends nothing.
class CServiceNotifier {
public:
    // Takes the socket's name from NOTIFY_SOCKET.
    CServiceNotifier();

    // Sends the state, such as "READY=1". The system's reason when the send failed; none when it
    // succeeded or there is nobody to tell.
    std::error_code Notify(const std::string& sState) const;

private:
    std::string m_sSocketName;
};
