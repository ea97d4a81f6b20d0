#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

// A thread of the server's own could not be started; what() names its purpose and the system's
// reason.
class CThreadStartError : public std::system_error {
public:
    CThreadStartError(const std::system_error& e, const std::string& sPurpose)
        : std::system_error(e.code(), "cannot start the thread that " + sPurpose) {}
};

// Starts a thread as std::thread does; its failure is a CThreadStartError naming sPurpose.
template <class... Args> std::thread StartThread(const std::string& sPurpose, Args&&... args) {
    try {
        return std::thread(std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        throw CThreadStartError(e, sPurpose);
    }
}
