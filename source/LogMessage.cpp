#include "LogMessage.h"

#include "AppFrame.h"
#include "KorvelWallServerApplication.h"

#include <cstdio>

void WriteDebugOutput(const std::string& sMessage) {
    const std::string sLine = sMessage + "\n";
    std::fwrite(sLine.data(), 1, sLine.size(), stderr);
    std::fflush(stderr);
}

void LogMessage(const std::string& sMessage) {
    WriteDebugOutput(sMessage);
    const auto* pApplication = CKorvelWallServerApplication::Instance();
    if (CAppFrame* pMainFrame = pApplication ? pApplication->MainFrame() : nullptr) {
        pMainFrame->SetStatusMessage(sMessage);
        pMainFrame->AddLogMessage(sMessage);
    }
}
