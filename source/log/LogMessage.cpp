#include "log/LogMessage.h"

#include "log/ControlCharacters.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// The journal reads a line's priority from a prefix: error 3, warning 4, info 6.
const char* JournalPriority(ELogLevel eLevel) {
    switch (eLevel) {
    case ELogLevel::Error:
        return "<3>";
    case ELogLevel::Warning:
        return "<4>";
    case ELogLevel::Info:
        break;
    }
    return "<6>";
}

// systemd sets JOURNAL_STREAM for a service whose standard error goes to the journal.
bool WritesToJournal() {
    const char* sStream = std::getenv("JOURNAL_STREAM");
    return sStream != nullptr && *sStream != '\0';
}

// The sinks and the order of lines across threads: one line is written everywhere before the
// next.
class CSinks {
public:
    void Write(ELogLevel eLevel, const std::string& sLine, bool bDebugOutputOnly) {
        const std::lock_guard lock(m_mutex);
        const std::string sWithEnd = (m_bJournal ? JournalPriority(eLevel) + sLine : sLine) + "\n";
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
    // Decided once: the environment does not change under a running server.
    const bool m_bJournal = WritesToJournal();
    std::mutex m_mutex;
    std::vector<ILogSink*> m_apSink;
};

// The line cut at kLongestLogLine, never inside a UTF-8 sequence, with a note of what was left out.
std::string Bounded(std::string sLine) {
    if (sLine.size() <= kLongestLogLine) {
        return sLine;
    }
    std::size_t iKept = kLongestLogLine;
    while (iKept > 0 && (static_cast<unsigned char>(sLine[iKept]) & 0xC0) == 0x80) {
        --iKept;
    }
    const std::size_t iLeftOut = sLine.size() - iKept;
    sLine.resize(iKept);
    return sLine + "... (" + std::to_string(iLeftOut) + " bytes more)";
}

CSinks& Sinks() {
    static CSinks sinks;
    return sinks;
}

std::atomic<std::uint64_t> g_iErrorLines{0};

// The hold of this thread, if any; the innermost when holds nest.
thread_local CLogHold* t_pHold = nullptr;

// The outermost advice pass of this thread, if any.
thread_local CAdvicePass* t_pAdvicePass = nullptr;

} // namespace

void WriteDebugOutput(const std::string& sMessage) {
    Sinks().Write(ELogLevel::Info, Bounded(sMessage), true);
}

void LogMessage(ELogLevel eLevel, const std::string& sMessage) {
    if (t_pHold != nullptr) {
        t_pHold->m_aLine.push_back({eLevel, sMessage, false});
        return;
    }
    if (eLevel == ELogLevel::Error) {
        ++g_iErrorLines;
    }
    // One message, one line: a file name with a line break in it cannot split it.
    Sinks().Write(eLevel, Bounded(EscapeControlCharacters(sMessage)), false);
}

void LogAdvice(ELogLevel eLevel, const std::optional<std::string>& sAdvice) {
    if (!sAdvice) {
        return;
    }
    // Held lines count as given only once they are written.
    if (t_pHold != nullptr) {
        t_pHold->m_aLine.push_back({eLevel, *sAdvice, true});
        return;
    }
    if (t_pAdvicePass != nullptr && !t_pAdvicePass->m_setGiven.insert(*sAdvice).second) {
        return;
    }
    LogMessage(eLevel, *sAdvice);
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

CLogHold::CLogHold() : m_pOuter(std::exchange(t_pHold, this)) {}

CLogHold::~CLogHold() {
    t_pHold = m_pOuter;
}

void CLogHold::Release() {
    t_pHold = m_pOuter;
    for (const SLine& line : std::exchange(m_aLine, {})) {
        if (line.bAdvice) {
            LogAdvice(line.eLevel, line.sText);
        } else {
            LogMessage(line.eLevel, line.sText);
        }
    }
}

CAdvicePass::CAdvicePass() : m_bOutermost(t_pAdvicePass == nullptr) {
    if (m_bOutermost) {
        t_pAdvicePass = this;
    }
}

CAdvicePass::~CAdvicePass() {
    if (m_bOutermost) {
        t_pAdvicePass = nullptr;
    }
}
