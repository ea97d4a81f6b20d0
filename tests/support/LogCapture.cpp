#include "LogCapture.h"

#include "TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

CLogCapture::CLogCapture() {
    std::string sTemplate = (std::filesystem::temp_directory_path() / "korvel_log_XXXXXX").string();
    const int iFd = ::mkstemp(sTemplate.data());
    if (iFd < 0) {
        throw std::runtime_error("cannot create the log capture file");
    }
    m_sFilePath = sTemplate;
    std::fflush(stderr);
    m_iSavedStderr = ::dup(STDERR_FILENO);
    ::dup2(iFd, STDERR_FILENO);
    ::close(iFd);
}

CLogCapture::~CLogCapture() {
    std::fflush(stderr);
    ::dup2(m_iSavedStderr, STDERR_FILENO);
    ::close(m_iSavedStderr);
    ::unlink(m_sFilePath.c_str());
}

std::vector<std::string> CLogCapture::Lines() const {
    std::fflush(stderr);
    std::istringstream text(ReadFile(m_sFilePath));
    std::vector<std::string> lines;
    for (std::string sLine; std::getline(text, sLine);) {
        lines.push_back(sLine);
    }
    return lines;
}

bool CLogCapture::HasLineStartingWith(const std::string& sPrefix) const {
    for (const auto& sLine : Lines()) {
        if (sLine.rfind(sPrefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

testing::AssertionResult LinesMatch(const std::vector<std::string>& asLine,
                                    const std::vector<std::string>& asPattern) {
    bool bMatch = asLine.size() == asPattern.size();
    for (std::size_t iLine = 0; bMatch && iLine < asLine.size(); ++iLine) {
        const std::string& sPattern = asPattern[iLine];
        bMatch = sPattern.ends_with('*')
                     ? asLine[iLine].starts_with(sPattern.substr(0, sPattern.size() - 1))
                     : asLine[iLine] == sPattern;
    }
    if (bMatch) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "lines " << testing::PrintToString(asLine)
                                       << "\n do not match " << testing::PrintToString(asPattern);
}
