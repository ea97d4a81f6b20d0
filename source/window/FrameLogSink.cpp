/*
 * Passes log lines and activity to the frame, directly on the sink's own thread and through a
 * locked queue from others.
 */
#include "window/FrameLogSink.h"

#include "window/AppFrame.h"

#include <QThread>

CFrameLogSink::CFrameLogSink(CAppFrame& frame) : m_frame(frame), m_registration(*this) {}

void CFrameLogSink::Write(ELogLevel eLevel, const std::string& sLine) {
    Deliver({false, eLevel, sLine, std::nullopt});
}

void CFrameLogSink::ShowActivity(const std::string& sActivity, std::optional<int> iPercent) {
    Deliver({true, ELogLevel::Info, sActivity, iPercent});
}

void CFrameLogSink::Deliver(SWaiting waiting) {
    if (QThread::currentThread() == thread()) {
        // Lines queued earlier by other threads go first, to keep the order.
        ShowWaiting();
        Show(waiting);
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_aWaiting.push_back(std::move(waiting));
    // Only the first entry posts a call; later ones go with it.
    if (m_aWaiting.size() == 1) {
        // Dropped with the sink when the window goes first.
        QMetaObject::invokeMethod(this, &CFrameLogSink::ShowWaiting, Qt::QueuedConnection);
    }
}

void CFrameLogSink::ShowWaiting() {
    std::vector<SWaiting> aWaiting;
    {
        const std::lock_guard lock(m_mutex);
        // Taking the list out frees the mutex before the frame is called, so logging from there
        // cannot deadlock.
        aWaiting.swap(m_aWaiting);
    }
    for (const auto& waiting : aWaiting) {
        Show(waiting);
    }
}

void CFrameLogSink::Show(const SWaiting& waiting) {
    if (waiting.bActivity) {
        m_frame.ShowActivity(waiting.sText, waiting.iPercent);
        return;
    }
    m_frame.SetStatusMessage(waiting.sText, waiting.eLevel);
    m_frame.AddLogMessage(waiting.sText, waiting.eLevel);
}
