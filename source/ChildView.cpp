#include "ChildView.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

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
    // Appending keeps the cost of a line independent of the log's length; the control drops its
    // oldest block past the limit and follows the newest line unless the user scrolled up.
    m_logCtrl->appendPlainText(OneBlock(m_logLines.AddLine(sMessage)));
}

void CChildView::ClearLog() {
    m_logLines.Clear();
    m_logCtrl->clear();
}

void CChildView::Copy() {
    m_logCtrl->copy();
}
