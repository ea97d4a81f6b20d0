#pragma once

#include "log/LogBuffer.h"
#include "log/LogMessage.h"

#include <boost/circular_buffer.hpp>

#include <QWidget>

#include <string>

class CLogControl;
class QTextCharFormat;

// The main window's only view: the message log in a read-only text control that fills it. The
// control is owned by the view through the widget tree; the view shows what m_logLines holds, each
// line in the colour of its level.
class CChildView : public QWidget {
    Q_OBJECT

public:
    explicit CChildView(QWidget* pParent = nullptr);

    // Numbers and stamps one line; the oldest goes once the log holds its 1000 lines. The control
    // shows the new lines when the event loop next runs, all at once: a burst of lines then costs
    // one append, and nothing is drawn sooner anyway while work holds the loop.
    void AddLogMessage(const std::string& sMessage, ELogLevel eLevel = ELogLevel::Info);
    // Empties the view; the numbering goes on.
    void ClearLog();
    // Puts what the user selected in the log on the clipboard.
    void Copy();

private:
    // Appends the lines added since the last call to the control.
    void ShowPendingLines();
    // Gives the newest blocks of the control the colours of their lines' levels, a run of lines of
    // one level at a time. An append gives its text the format at the control's cursor, which may
    // be any line's; runs that already have their colour are left as they are.
    using LineIterator = boost::circular_buffer<CLogLine>::const_iterator;
    void ColourNewestBlocks(LineIterator itFirst, LineIterator itEnd,
                            const QTextCharFormat& appended);

    CLogControl* m_logCtrl;
    CLogBuffer m_logLines;
    std::size_t m_iPendingLines = 0;
};
