#pragma once

#include "log/LogMessage.h"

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
    void ShowActivity(const std::string& sActivity, std::optional<int> iPercent) override;

private:
    // A log line, or with bActivity the work in progress.
    struct SWaiting {
        bool bActivity;
        ELogLevel eLevel;
        std::string sText;
        std::optional<int> iPercent;
    };

    // Brings what came on the window's thread to the window, or queues it for the window's event
    // loop when it came on another thread.
    void Deliver(SWaiting waiting);
    // Shows what came on other threads, oldest first.
    void ShowWaiting();
    void Show(const SWaiting& waiting);

    CAppFrame& m_frame;
    std::mutex m_mutex; // guards m_aWaiting
    std::vector<SWaiting> m_aWaiting;
    CLogSinkRegistration m_registration; // last: registered once the rest is made
};
