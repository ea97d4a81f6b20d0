#include "ChildView.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The control starts a new block at every CR and LF. A message's own line breaks become line
// separators, so each log line stays exactly one block and the control's block limit drops
// exactly the line the buffer dropped.
QString OneBlock(const std::string& sLine) {
    QString sBlock = QString::fromStdString(sLine);
    sBlock.chop(1); // the line feed that ends every log line
    sBlock.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    sBlock.replace(QLatin1Char('\r'), QChar::LineSeparator);
    sBlock.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return sBlock;
}

} // namespace

CChildView::CChildView(QWidget* pParent) : QWidget(pParent), m_logCtrl(new QPlainTextEdit(this)) {
    m_logCtrl->setReadOnly(true);
    m_logCtrl->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_logCtrl->setMaximumBlockCount(static_cast<int>(CLogBuffer::kCapacity));
    m_logCtrl->setUndoRedoEnabled(false);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_logCtrl);
    setFocusProxy(m_logCtrl);
}

void CChildView::AddLogMessage(const std::string& sMessage) {
    m_logLines.AddLine(sMessage);
    if (m_iPendingLines++ == 0) {
        QMetaObject::invokeMethod(this, &CChildView::ShowPendingLines, Qt::QueuedConnection);
    }
}

void CChildView::ShowPendingLines() {
    // Only the lines still in the buffer can be shown; the control drops its oldest blocks past
    // the same limit and follows the newest line unless the user scrolled up.
    const auto& logLines = m_logLines.Lines();
    const std::size_t iShown = std::min(m_iPendingLines, logLines.size());
    m_iPendingLines = 0;
    if (iShown == 0) {
        return;
    }
    const auto itFirst = logLines.end() - static_cast<std::ptrdiff_t>(iShown);
    const QScrollBar& verticalBar = *m_logCtrl->verticalScrollBar();
    if (verticalBar.value() == verticalBar.maximum()) {
        // Following the newest line: one append for the whole burst.
        QStringList asBlocks;
        for (auto it = itFirst; it != logLines.end(); ++it) {
            asBlocks.append(OneBlock(*it));
        }
        m_logCtrl->appendPlainText(asBlocks.join(QLatin1Char('\n')));
        return;
    }
    // Scrolled up: line by line, so the control keeps the lines the user reads in place while
    // the oldest drop out.
    for (auto it = itFirst; it != logLines.end(); ++it) {
        m_logCtrl->appendPlainText(OneBlock(*it));
    }
}

void CChildView::ClearLog() {
    m_logLines.Clear();
    m_iPendingLines = 0;
    m_logCtrl->clear();
}

void CChildView::Copy() {
    m_logCtrl->copy();
}
