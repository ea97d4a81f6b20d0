/*
 * Shows log lines in the window whichever thread writes them. Lines from the sink's own thread
 * appear at once, after those still waiting; other threads queue theirs under the mutex for that
 * thread to show.
 */
#include "FrameLogSink.h"

#include "AppFrame.h"

#include <QThread>

CFrameLogSink::CFrameLogSink(CAppFrame& frame) : m_frame(frame), m_registration(*this) {}

void CFrameLogSink::Write(ELogLevel eLevel, const std::string& sLine) {
    if (QThread::currentThread() == thread()) {
        ShowWaitingLines();
        Show(eLevel, sLine);
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_aWaiting.emplace_back(eLevel, sLine);
    // Only the first waiting line posts a call, since one call empties the queue.
    if (m_aWaiting.size() == 1) {
        // Dropped with the sink when the window goes first.
        QMetaObject::invokeMethod(this, &CFrameLogSink::ShowWaitingLines, Qt::QueuedConnection);
    }
}

void CFrameLogSink::ShowWaitingLines() {
    std::vector<std::pair<ELogLevel, std::string>> aLine;
    {
        // Released before showing, so a line logged meanwhile cannot deadlock.
        const std::lock_guard lock(m_mutex);
        aLine.swap(m_aWaiting);
    }
    for (const auto& [eLevel, sLine] : aLine) {
        Show(eLevel, sLine);
    }
}

void CFrameLogSink::Show(ELogLevel eLevel, const std::string& sLine) {
    m_frame.SetStatusMessage(sLine, eLevel);
    m_frame.AddLogMessage(sLine, eLevel);
}
