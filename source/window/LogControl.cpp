#include "window/LogControl.h"

#include <QHelpEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>

CLogControl::CLogControl(QWidget* pParent) : QPlainTextEdit(pParent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Paths have no blanks to break at.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setUndoRedoEnabled(false);
    QScrollBar& verticalBar = *verticalScrollBar();
    // A drag, a click on the bar or a turn of the wheel.
    connect(&verticalBar, &QScrollBar::actionTriggered, this, [this, &verticalBar] {
        m_bFollowing = verticalBar.sliderPosition() == verticalBar.maximum();
    });
    // The control moves its view by itself as it lays out new lines and wraps them anew at
    // another width, keeping its top line in place; while following, the end stays in sight.
    connect(&verticalBar, &QScrollBar::valueChanged, this, [this, &verticalBar](int iValue) {
        if (m_bFollowing && !m_bUserMoving && iValue != verticalBar.maximum()) {
            ShowNewest();
        }
    });
    connect(&verticalBar, &QScrollBar::rangeChanged, this, [this] {
        if (m_bFollowing && !m_bUserMoving) {
            ShowNewest();
        }
    });
}

void CLogControl::AppendLines(const QString& sLines) {
    appendPlainText(sLines);
    if (m_bFollowing) {
        ShowNewest();
    }
}

void CLogControl::ShowNewest() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CLogControl::TakeWhereTheUserLeftIt() {
    m_bFollowing = verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void CLogControl::keyPressEvent(QKeyEvent* pEvent) {
    m_bUserMoving = true;
    QPlainTextEdit::keyPressEvent(pEvent);
    m_bUserMoving = false;
    TakeWhereTheUserLeftIt();
}

void CLogControl::mousePressEvent(QMouseEvent* pEvent) {
    // A selection dragged past the edge scrolls until the button is let go.
    m_bUserMoving = true;
    QPlainTextEdit::mousePressEvent(pEvent);
}

void CLogControl::mouseReleaseEvent(QMouseEvent* pEvent) {
    QPlainTextEdit::mouseReleaseEvent(pEvent);
    m_bUserMoving = false;
    TakeWhereTheUserLeftIt();
}

bool CLogControl::viewportEvent(QEvent* pEvent) {
    if (pEvent->type() != QEvent::ToolTip) {
        return QPlainTextEdit::viewportEvent(pEvent);
    }
    const auto& help = static_cast<const QHelpEvent&>(*pEvent);
    const QTextBlock block = cursorForPosition(help.pos()).block();
    if (block.isValid() && block.layout() != nullptr && block.layout()->lineCount() > 1) {
        QString sLine = block.text();
        sLine.replace(QChar::LineSeparator, QLatin1Char('\n'));
        // As rich text, so that the tooltip wraps too.
        QToolTip::showText(help.globalPos(),
                           QStringLiteral("<p style=\"white-space:pre-wrap\">") +
                               sLine.toHtmlEscaped() + QStringLiteral("</p>"),
                           viewport());
    } else {
        QToolTip::hideText();
    }
    return true;
}
