#pragma once

#include "LogBuffer.h"

#include <QWidget>

#include <string>

class QPlainTextEdit;

// The main window's only view: the message log in a read-only text control that fills it. The
// control is owned by the view through the widget tree; the view shows what m_logLines holds.
class CChildView : public QWidget {
    Q_OBJECT

public:
    explicit CChildView(QWidget* pParent = nullptr);

    // Numbers and stamps one line; the oldest goes once the log holds its 1000 lines. The control
    // shows the new lines when the event loop next runs, all at once: a burst of lines then costs
    // one append, and nothing is drawn sooner anyway while work holds the loop.
    void AddLogMessage(const std::string& sMessage);
    // Empties the view; the numbering goes on.
    void ClearLog();
    // Puts what the user selected in the log on the clipboard.
    void Copy();

private:
    // Appends the lines added since the last call to the control.
    void ShowPendingLines();

    QPlainTextEdit* m_logCtrl;
    CLogBuffer m_logLines;
    std::size_t m_iPendingLines = 0;
};
