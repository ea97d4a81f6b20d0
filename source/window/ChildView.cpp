#include "window/ChildView.h"

#include "window/LevelColours.h"
#include "window/LogControl.h"

#include <QStringList>
#include <QTextBlock>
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

QTextCharFormat FormatOf(ELogLevel eLevel) {
    QTextCharFormat format;
    if (const QColor colour = LevelColour(eLevel); colour.isValid()) {
        format.setForeground(colour);
    }
    return format;
}

bool HasColourOf(const QTextCharFormat& format, ELogLevel eLevel) {
    const QColor colour = LevelColour(eLevel);
    return format.hasProperty(QTextFormat::ForegroundBrush)
               ? colour.isValid() && format.foreground().color() == colour
               : !colour.isValid();
}

} // namespace

CChildView::CChildView(QWidget* pParent) : QWidget(pParent), m_logCtrl(new CLogControl(this)) {
    m_logCtrl->setMaximumBlockCount(static_cast<int>(CLogBuffer::kCapacity));
    // Beside the conflicts panel, the log stays wide enough to read.
    setMinimumWidth(fontMetrics().averageCharWidth() * 48);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_logCtrl);
    setFocusProxy(m_logCtrl);
}

void CChildView::AddLogMessage(const std::string& sMessage, ELogLevel eLevel) {
    m_logLines.AddLine(sMessage, eLevel);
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
    if (m_logCtrl->IsFollowing()) {
        // Following the newest line: one append for the whole burst.
        QStringList asBlocks;
        for (auto it = itFirst; it != logLines.end(); ++it) {
            asBlocks.append(OneBlock(it->sText));
        }
        const QTextCharFormat appended = m_logCtrl->textCursor().charFormat();
        m_logCtrl->AppendLines(asBlocks.join(QLatin1Char('\n')));
        ColourNewestBlocks(itFirst, logLines.end(), appended);
        return;
    }
    // Scrolled up: line by line, so the control keeps the lines the user reads in place while
    // the oldest drop out.
    for (auto it = itFirst; it != logLines.end(); ++it) {
        const QTextCharFormat appended = m_logCtrl->textCursor().charFormat();
        m_logCtrl->AppendLines(OneBlock(it->sText));
        ColourNewestBlocks(it, it + 1, appended);
    }
}

void CChildView::ColourNewestBlocks(LineIterator itFirst, LineIterator itEnd,
                                    const QTextCharFormat& appended) {
    // Each line is one block, so the newest blocks are the lines just appended.
    const QTextDocument& document = *m_logCtrl->document();
    int iBlock = document.blockCount() - static_cast<int>(itEnd - itFirst);
    for (auto itRun = itFirst; itRun != itEnd;) {
        const ELogLevel eLevel = itRun->eLevel;
        const auto itRunEnd = std::find_if(
            itRun, itEnd, [eLevel](const CLogLine& line) { return line.eLevel != eLevel; });
        const int iRunBlocks = static_cast<int>(itRunEnd - itRun);
        if (!HasColourOf(appended, eLevel)) {
            const QTextBlock last = document.findBlockByNumber(iBlock + iRunBlocks - 1);
            QTextCursor run(document.findBlockByNumber(iBlock));
            run.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
            run.setCharFormat(FormatOf(eLevel));
        }
        iBlock += iRunBlocks;
        itRun = itRunEnd;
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
