#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <sys/resource.h>

// Sets an environment variable for the object's life, then restores it.
class CEnvironmentVariable {
public:
    CEnvironmentVariable(std::string sName, const std::string& sValue);
    ~CEnvironmentVariable();
    CEnvironmentVariable(const CEnvironmentVariable&) = delete;
    CEnvironmentVariable& operator=(const CEnvironmentVariable&) = delete;

private:
    std::string m_sName;
    std::optional<std::string> m_previous;
};

// Lowers the soft limit of a resource (RLIMIT_NOFILE, RLIMIT_FSIZE) for the object's life.
class CResourceLimit {
public:
    CResourceLimit(int iResource, rlim_t iSoftLimit);
    ~CResourceLimit();
    CResourceLimit(const CResourceLimit&) = delete;
    CResourceLimit& operator=(const CResourceLimit&) = delete;

private:
    int m_iResource;
    rlimit m_previous{};
};

// Restores a signal's handling and the thread's signal mask at the end of the object's life.
class CSignalState {
public:
    explicit CSignalState(int iSignal);
    ~CSignalState();
    CSignalState(const CSignalState&) = delete;
    CSignalState& operator=(const CSignalState&) = delete;

private:
    int m_iSignal;
    struct sigaction m_action {};
    sigset_t m_mask{};
};

// The lowest descriptor number not in use: a descriptor limit of this many lets no new file open.
int LowestFreeDescriptor();
