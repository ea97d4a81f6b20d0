#include "LogMessage.h"

#include "AppFrame.h"
#include "ControlCharacters.h"
#include "KorvelWallServerApplication.h"

#include <cstdio>
#include <utility>

void WriteDebugOutput(const std::string& sMessage) {
    const std::string sLine = sMessage + "\n";
    std::fwrite(sLine.data(), 1, sLine.size(), stderr);
    std::fflush(stderr);
}

namespace {

// The hold of this thread, if any; the innermost when holds nest.
thread_local CLogHold* t_pHold = nullptr;

} // namespace

void LogMessage(const std::string& sMessage) {
    if (t_pHold != nullptr) {
        t_pHold->m_asLine.push_back(sMessage);
        return;
    }
    // One message, one line: a file name with a line break in it cannot split it.
    const std::string sLine = EscapeControlCharacters(sMessage);
    WriteDebugOutput(sLine);
    const auto* pApplication = CKorvelWallServerApplication::Instance();
    if (CAppFrame* pMainFrame = pApplication ? pApplication->MainFrame() : nullptr) {
        pMainFrame->SetStatusMessage(sLine);
        pMainFrame->AddLogMessage(sLine);
    }
}

CLogHold::CLogHold() : m_pOuter(std::exchange(t_pHold, this)) {}

CLogHold::~CLogHold() {
    t_pHold = m_pOuter;
}

void CLogHold::Release() {
    t_pHold = m_pOuter;
    for (const auto& sLine : std::exchange(m_asLine, {})) {
        LogMessage(sLine);
    }
}
