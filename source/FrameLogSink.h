#pragma once

#include "LogMessage.h"

#include <QObject>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CAppFrame;

// Brings the log's lines to the main window's status bar and log view, on the window's thread:
// a line logged there is shown at once, a line logged on another thread when the window's event
// loop next runs. Lines keep the order in which they were logged. Lives on the window's thread;
// registered with the log for its whole life, so that no line reaches a window that is gone.
class CFrameLogSink : public QObject, public ILogSink {
public:
    explicit CFrameLogSink(CAppFrame& frame);

    void Write(ELogLevel eLevel, const std::string& sLine) override;

private:
    // Shows the lines logged on other threads, oldest first.
    void ShowWaitingLines();
    void Show(ELogLevel eLevel, const std::string& sLine);

    CAppFrame& m_frame;
    std::mutex m_mutex; // guards m_aWaiting
    std::vector<std::pair<ELogLevel, std::string>> m_aWaiting;
    CLogSinkRegistration m_registration; // last: registered once the rest is made
};
