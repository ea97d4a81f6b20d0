#pragma once

#include <optional>
#include <string>

// The service manager's end of the notify protocol: an AF_UNIX datagram socket bound to a file in
// a folder or, for a name starting with '@', in the abstract namespace. Its name is what
// NOTIFY_SOCKET carries. An abstract name made from a temporary folder's path is unique.
class CNotifySocket {
public:
    explicit CNotifySocket(std::string sName);
    ~CNotifySocket();
    CNotifySocket(const CNotifySocket&) = delete;
    CNotifySocket& operator=(const CNotifySocket&) = delete;

    const std::string& Name() const { return m_sName; }
    // The next datagram; nothing when none came within a minute.
    std::optional<std::string> Receive() const;
    // The next datagram if one is waiting now.
    std::optional<std::string> ReceivePending() const;

private:
    std::string m_sName;
    int m_iFd = -1;
};
