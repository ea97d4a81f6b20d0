/*
 * Sends each line to standard error and then to the registered sinks, under one mutex that gives
 * all threads' lines a single order. LogMessage first looks for a hold of its own thread: a held
 * line is only stored, and passes through LogMessage again on Release. WriteDebugOutput goes past
 * both the holds and the escaping.
 */
#include "LogMessage.h"

#include "ControlCharacters.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// The sinks and the order of lines across threads: one line is written everywhere before the
// next.
class CSinks {
public:
    void Write(ELogLevel eLevel, const std::string& sLine, bool bDebugOutputOnly) {
        // Locked while the sinks run, so a sink must not log from its Write or ShowActivity: the
        // mutex is not recursive. Remove takes it too, so once Remove returns, no line is on its
        // way into that sink.
        const std::lock_guard lock(m_mutex);
        const std::string sWithEnd = sLine + "\n";
        std::fwrite(sWithEnd.data(), 1, sWithEnd.size(), stderr);
        std::fflush(stderr);
        for (ILogSink* pSink : m_apSink) {
            if (!bDebugOutputOnly || pSink->SeesDebugOutput()) {
                pSink->Write(eLevel, sLine);
            }
        }
    }
    void ShowActivity(const std::string& sActivity, std::optional<int> iPercent) {
        const std::lock_guard lock(m_mutex);
        for (ILogSink* pSink : m_apSink) {
            pSink->ShowActivity(sActivity, iPercent);
        }
    }
    void Add(ILogSink& sink) {
        const std::lock_guard lock(m_mutex);
        m_apSink.push_back(&sink);
    }
    void Remove(ILogSink& sink) {
        const std::lock_guard lock(m_mutex);
        std::erase(m_apSink, &sink);
    }

private:
    std::mutex m_mutex;
    std::vector<ILogSink*> m_apSink;
};

CSinks& Sinks() {
    static CSinks sinks;
    return sinks;
}

std::atomic<std::uint64_t> g_iErrorLines{0};

// The hold of this thread, if any; the innermost when holds nest.
thread_local CLogHold* t_pHold = nullptr;

} // namespace

void WriteDebugOutput(const std::string& sMessage) {
    Sinks().Write(ELogLevel::Info, sMessage, true);
}

void LogMessage(ELogLevel eLevel, const std::string& sMessage) {
    if (t_pHold != nullptr) {
        // Neither escaped nor counted yet: both happen when the released line comes through here
        // without a hold, so a dropped error is not counted.
        t_pHold->m_aLine.emplace_back(eLevel, sMessage);
        return;
    }
    if (eLevel == ELogLevel::Error) {
        ++g_iErrorLines;
    }
    // One message, one line: a file name with a line break in it cannot split it.
    Sinks().Write(eLevel, EscapeControlCharacters(sMessage), false);
}

void ReportActivity(const std::string& sActivity, std::optional<int> iPercent) {
    Sinks().ShowActivity(EscapeControlCharacters(sActivity), iPercent);
}

std::uint64_t ErrorLinesLogged() {
    return g_iErrorLines;
}

CLogSinkRegistration::CLogSinkRegistration(ILogSink& sink) : m_sink(sink) {
    Sinks().Add(m_sink);
}

CLogSinkRegistration::~CLogSinkRegistration() {
    Sinks().Remove(m_sink);
}

// Holds stack up per thread, so they must end in the reverse order of their making.
CLogHold::CLogHold() : m_pOuter(std::exchange(t_pHold, this)) {}

CLogHold::~CLogHold() {
    t_pHold = m_pOuter;
}

void CLogHold::Release() {
    // The hold ends before the loop, or LogMessage would store the lines here again. Under an
    // outer hold they move to that one.
    t_pHold = m_pOuter;
    for (const auto& [eLevel, sLine] : std::exchange(m_aLine, {})) {
        LogMessage(eLevel, sLine);
    }
}
