#include "ServerProcess.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWaitMilliseconds = 600000;

} // namespace

CServerProcess::CServerProcess(const std::filesystem::path& workFolder,
                               const std::string& sBinary) {
    m_process.setWorkingDirectory(QString::fromStdString(workFolder.string()));
    // waitForReadyRead watches the current read channel, which would otherwise be standard output.
    m_process.setReadChannel(QProcess::StandardError);
    m_process.start(QString::fromStdString(sBinary), {"--headless"});
    if (!m_process.waitForStarted(kWaitMilliseconds)) {
        throw std::runtime_error("the server did not start");
    }
}

CServerProcess::~CServerProcess() {
    m_process.terminate();
    // Waiting for the exit keeps the server from still using its folders when the owner removes
    // them.
    m_process.waitForFinished(kWaitMilliseconds);
}

// Counts from the start of the log, not from the call: after one end line at start-up, the first
// delivery has to wait for a count of 2. Lines already read can satisfy it at once.
void CServerProcess::WaitForLine(const std::string& sLine, int iCount) {
    for (;;) {
        int iSeen = 0;
        for (std::size_t i = m_sLog.find(sLine); i != std::string::npos;
             i = m_sLog.find(sLine, i + 1)) {
            ++iSeen;
        }
        if (iSeen >= iCount) {
            return;
        }
        if (!m_process.waitForReadyRead(kWaitMilliseconds)) {
            throw std::runtime_error("the server stopped logging:\n" + m_sLog);
        }
        m_sLog += m_process.readAllStandardError().toStdString();
        const auto tRead = std::chrono::steady_clock::now();
        // An unfinished tail stays for the next read: "ab\ncd" yields "ab" and leaves the position
        // at 3, then "ef\n" completes "cdef".
        for (std::size_t iEnd = m_sLog.find('\n', m_nLogInLines); iEnd != std::string::npos;
             iEnd = m_sLog.find('\n', m_nLogInLines)) {
            m_aLine.push_back({tRead, m_sLog.substr(m_nLogInLines, iEnd - m_nLogInLines)});
            m_nLogInLines = iEnd + 1;
        }
    }
}

void CServerProcess::WaitUntilIdle() const {
    constexpr auto kQuiet = std::chrono::milliseconds(200);
    double dUsed = ProcessorSeconds(Pid());
    for (;;) {
        std::this_thread::sleep_for(kQuiet);
        const double dNow = ProcessorSeconds(Pid());
        if (dNow == dUsed) {
            return;
        }
        dUsed = dNow;
    }
}

double PeakResidentMegabytes(qint64 iPid) {
    std::ifstream status("/proc/" + std::to_string(iPid) + "/status");
    for (std::string sLine; std::getline(status, sLine);) {
        // The kernel gives this in kB, so 204800 becomes 200; without such a line the result is
        // -1.
        if (sLine.rfind("VmHWM:", 0) == 0) {
            return std::stod(sLine.substr(6)) / 1024.0;
        }
    }
    return -1;
}

double ProcessorSeconds(qint64 iPid) {
    std::ifstream statFile("/proc/" + std::to_string(iPid) + "/stat");
    std::string sStat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks; the fields after it are plain numbers, and utime
    // and stime are the 12th and 13th of them.
    std::istringstream fields(sStat.substr(sStat.rfind(')') + 2));
    std::string sField;
    long long iUser = 0;
    long long iSystem = 0;
    for (int i = 1; i <= 13 && fields >> sField; ++i) {
        if (i == 12) {
            iUser = std::stoll(sField);
        } else if (i == 13) {
            iSystem = std::stoll(sField);
        }
    }
    // Both counts are in clock ticks: 250 user and 50 system at 100 ticks a second make 3 seconds.
    return static_cast<double>(iUser + iSystem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
