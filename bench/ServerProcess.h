#pragma once

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// The real server, headless, in a working folder whose settings name a run's folders. Ended with
// SIGTERM when the object goes.
class CServerProcess {
public:
    CServerProcess(const std::filesystem::path& workFolder, const std::string& sBinary);
    ~CServerProcess();
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // Waits until the log has shown the line iCount times in all. Throws when the server stops
    // logging for ten minutes.
    void WaitForLine(const std::string& sLine, int iCount);
    // Waits until the server uses no processor time for a fifth of a second: done with what it
    // does after its start-up's schedules (it reads the status it shows), so that a delivery
    // times the import alone.
    void WaitUntilIdle() const;

    qint64 Pid() const { return m_process.processId(); }
    const std::string& Log() const { return m_sLog; }

    // A whole line of the log and when it was read; the server writes every line as it logs it.
    struct SLine {
        std::chrono::steady_clock::time_point tRead;
        std::string sText;
    };
    const std::vector<SLine>& Lines() const { return m_aLine; }

private:
    QProcess m_process;
    std::string m_sLog;
    std::vector<SLine> m_aLine;
    std::size_t m_nLogInLines = 0; // how much of m_sLog m_aLine holds
};

// The peak resident set of a running process, in MB, as the kernel counts it.
double PeakResidentMegabytes(qint64 iPid);

// The processor time a running process has used so far, user and system, in seconds.
double ProcessorSeconds(qint64 iPid);
