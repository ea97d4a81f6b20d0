/*
 * Guards that change or note a piece of process state and put it back on destruction, plus a probe
 * for the next free descriptor. Each guard restores what it found, so guards on the same setting
 * must end in the reverse order of their making.
 */
#include "ProcessState.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

CEnvironmentVariable::CEnvironmentVariable(std::string sName, const std::string& sValue)
    : m_sName(std::move(sName)) {
    if (const char* pValue = std::getenv(m_sName.c_str())) {
        // Copied, since setenv may invalidate what getenv returned. A variable set to nothing
        // stays distinct from an unset one.
        m_previous = pValue;
    }
    ::setenv(m_sName.c_str(), sValue.c_str(), 1);
}

CEnvironmentVariable::~CEnvironmentVariable() {
    if (m_previous) {
        ::setenv(m_sName.c_str(), m_previous->c_str(), 1);
    } else {
        ::unsetenv(m_sName.c_str());
    }
}

CResourceLimit::CResourceLimit(int iResource, rlim_t iSoftLimit) : m_iResource(iResource) {
    if (::getrlimit(iResource, &m_previous) != 0) {
        throw std::system_error(errno, std::generic_category(), "getrlimit");
    }
    rlimit limit = m_previous;
    // The hard limit stays as it was, so the destructor can raise the soft limit again without
    // privileges.
    limit.rlim_cur = iSoftLimit;
    if (::setrlimit(iResource, &limit) != 0) {
        throw std::system_error(errno, std::generic_category(), "setrlimit");
    }
}

CResourceLimit::~CResourceLimit() {
    ::setrlimit(m_iResource, &m_previous);
}

CSignalState::CSignalState(int iSignal) : m_iSignal(iSignal) {
    ::sigaction(iSignal, nullptr, &m_action);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &m_mask);
}

CSignalState::~CSignalState() {
    ::sigaction(m_iSignal, &m_action, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
}

int LowestFreeDescriptor() {
    // dup picks the lowest free number: with 0, 1 and 2 open it gives 3. Standard input must be
    // open.
    const int iFd = ::dup(STDIN_FILENO);
    if (iFd < 0) {
        throw std::system_error(errno, std::generic_category(), "dup");
    }
    ::close(iFd);
    return iFd;
}
