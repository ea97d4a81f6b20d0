/*
 * Feeds messages to the log view and checks what the text control inside it shows: numbering and
 * time stamps, the limit of 1000 messages, scrolling, wrapping, tooltips, colours and copying. New
 * messages reach the control through the event loop, so the tests read it by way of LogCtrl, which
 * runs the loop first. A message keeps the number it was given, through clearing and through the
 * loss of older ones, and the expected numbers build on that.
 */
#include "window/ChildView.h"
#include "window/LevelColours.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// Checks only the form of the time, such as [09:05:00], and does not compare it with the clock.
const QString kStamp = QStringLiteral(R"(\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\])");

class ChildViewTest : public testing::Test {
protected:
    // The view is kept low so that a few dozen lines already overflow it and the scroll bar has a
    // range to move in.
    ChildViewTest() {
        m_view.resize(480, 160);
        m_view.show();
    }

    // The control after the event loop has shown the lines added so far.
    QPlainTextEdit& LogCtrl() {
        // ShownLines, TopLine and VerticalScrollBar pass through here too, so reading a text or a
        // scroll position also lets pending lines appear first.
        QApplication::processEvents();
        return *m_view.findChild<QPlainTextEdit*>();
    }
    // An empty log still gives a list of one empty string, so its size cannot tell that the log is
    // empty.
    QStringList ShownLines() { return LogCtrl().toPlainText().split(QLatin1Char('\n')); }
    // Gives the whole message line at the top edge, even when the row visible there is a later
    // part of a wrapped line.
    QString TopLine() { return LogCtrl().cursorForPosition(QPoint(0, 0)).block().text(); }
    QScrollBar& VerticalScrollBar() { return *LogCtrl().verticalScrollBar(); }
    // As a user drags the scroll bar's slider.
    void DragScrollBarTo(int iPosition) { VerticalScrollBar().setSliderPosition(iPosition); }

    void AddLines(int iFrom, int iTo) {
        for (int i = iFrom; i < iTo; ++i) {
            m_view.AddLogMessage("line " + std::to_string(i));
        }
    }

    CChildView m_view;
};

// Matches one shown line: the number, a time stamp and the message.
testing::AssertionResult IsLogLine(const QString& sShown, int iNumber, const QString& sMessage) {
    // The pattern is anchored, so nothing may stand before or after the expected line. Time stamp
    // and message are filled in by one arg() call; in separate calls the "%1" inside a test
    // message would itself be taken for a place to fill.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\[%1\] %2 : %3)")
            .arg(iNumber)
            .arg(kStamp, QRegularExpression::escape(sMessage))));
    if (pattern.match(sShown).hasMatch()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "shown: \"" << sShown.toStdString() << "\"";
}

// The messages would show a format string at work (percent signs), a skipped empty message, and
// text not read as UTF-8.
TEST_F(ChildViewTest, ShowsEachMessageNumberedAndStampedExactlyAsGiven) {
    const char* const messages[] = {"Started", "100% done %1% %s %i %%", "",
                                    "Gedenkstätte – данные"};
    for (const char* sMessage : messages) {
        m_view.AddLogMessage(sMessage);
    }
    const QStringList shown = ShownLines();
    // Must stop the test on a mismatch, because the loop indexes messages by the lines shown.
    ASSERT_EQ(shown.size(), std::ssize(messages));
    for (int i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        EXPECT_TRUE(IsLogLine(shown[i], i, QString::fromUtf8(messages[i])));
    }
}

// The messages are numbered 0 to 1000. Number 0 goes, and the rest keep their numbers, so the
// first line shown is [1].
TEST_F(ChildViewTest, The1001stLinePushesOutTheFirst) {
    AddLines(0, 1001);
    const QStringList shown = ShownLines();
    ASSERT_EQ(shown.size(), 1000);
    EXPECT_TRUE(IsLogLine(shown.front(), 1, QStringLiteral("line 1")));
    EXPECT_TRUE(IsLogLine(shown.back(), 1000, QStringLiteral("line 1000")));
}

// The limit counts messages, not lines. The two messages with breaks and the 998 that follow make
// 1000, so nothing is dropped until one more arrives.
TEST_F(ChildViewTest, AMessageWithLineBreaksIsShownOnItsLinesAndDroppedAsOne) {
    m_view.AddLogMessage("first\nsecond");
    m_view.AddLogMessage("third\r\nfourth\rfifth");
    AddLines(0, 998);
    const QString sBefore = LogCtrl().toPlainText();
    EXPECT_TRUE(sBefore.startsWith(QStringLiteral("[0] ")));
    EXPECT_TRUE(sBefore.contains(QStringLiteral(" : first\nsecond\n[1] ")));
    // The pair \r\n counts as one line break and so does a lone \r; no empty line may appear
    // between them.
    EXPECT_TRUE(sBefore.contains(QStringLiteral(" : third\nfourth\nfifth\n[2] ")));

    AddLines(998, 999);
    const QStringList shown = ShownLines();
    EXPECT_TRUE(IsLogLine(shown.front(), 1, QStringLiteral("third")));
    EXPECT_EQ(shown[1], QStringLiteral("fourth"));
    // Before the last message there were 2 + 3 + 998 = 1003 lines. One is added and the two lines
    // of message 0 go, which leaves 1002.
    EXPECT_EQ(shown.size(), 1002);
}

TEST_F(ChildViewTest, ClearLogEmptiesTheViewAndTheNumberingGoesOn) {
    AddLines(0, 2);
    m_view.ClearLog();
    // Compares the text itself, as the list of lines has one entry even for an empty log.
    EXPECT_EQ(LogCtrl().toPlainText(), QString());
    m_view.AddLogMessage("after clearing");
    EXPECT_EQ(ShownLines().size(), 1);
    EXPECT_TRUE(IsLogLine(ShownLines().front(), 2, QStringLiteral("after clearing")));
}

TEST_F(ChildViewTest, FollowsTheNewestLine) {
    // 50 lines stay below the limit, 1000 reach it exactly, and 1200 push out 200 old ones while
    // the view follows.
    for (const int iLines : {50, 1000, 1200}) {
        SCOPED_TRACE(iLines);
        m_view.ClearLog();
        AddLines(0, iLines);
        // Without a range to scroll, value and maximum would both be 0 and the next check would
        // prove nothing.
        EXPECT_GT(VerticalScrollBar().maximum(), 0);
        EXPECT_EQ(VerticalScrollBar().value(), VerticalScrollBar().maximum());
    }
}

TEST_F(ChildViewTest, StaysOnTheLinesTheUserScrolledUpTo) {
    struct Case {
        const char* sName;
        int iLinesBefore;
    };
    const Case cases[] = {{"while the log fills up", 100}, {"while old lines drop out", 1000}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        m_view.ClearLog();
        AddLines(0, testCase.iLinesBefore);
        DragScrollBarTo(VerticalScrollBar().maximum() / 2);
        const QString sReading = TopLine();
        // In the second case these 20 lines push out 20 at the top. The text moves up by as much,
        // so the scroll position has to move along for the same line to stay on top.
        AddLines(testCase.iLinesBefore, testCase.iLinesBefore + 20);
        EXPECT_EQ(TopLine(), sReading);
        EXPECT_LT(VerticalScrollBar().value(), VerticalScrollBar().maximum());
    }
}

TEST_F(ChildViewTest, AfterAResizeFollowsTheNewestLineUnlessTheUserScrolledUp) {
    const std::string sLong(300, 'x');
    struct Case {
        const char* sName;
        // The user's action, run after the log is filled and before the first resize.
        std::function<void()> scroll;
        bool bScrolledUp;
    };
    const Case cases[] = {
        {"following", [] {}, false},
        {"scrolled up with the scroll bar",
         [this] { DragScrollBarTo(VerticalScrollBar().maximum() / 2); }, true},
        {"scrolled up with the mouse wheel",
         [this] {
             QWidget& viewport = *LogCtrl().viewport();
             const QPointF at = viewport.rect().center();
             // One notch of a wheel is 120 units, so 360 turns it three notches, and a positive
             // value scrolls up.
             QWheelEvent wheel(at, viewport.mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&viewport, &wheel);
         },
         true},
        {"scrolled up with the keyboard", [this] { QTest::keyClick(&LogCtrl(), Qt::Key_PageUp); },
         true},
        {"scrolled up and back down to the end",
         [this] {
             // Coming back to the very end counts as following again, although the user had
             // scrolled away in between.
             DragScrollBarTo(0);
             DragScrollBarTo(VerticalScrollBar().maximum());
         },
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // The case before left the view at its last size, so each case starts from the first one
        // again.
        m_view.resize(480, 160);
        m_view.ClearLog();
        // Every third line is the long one, which makes 20 of 60 change their number of rows when
        // the width changes.
        for (int i = 0; i < 60; ++i) {
            m_view.AddLogMessage(i % 3 == 0 ? sLong : "line " + std::to_string(i));
        }
        // Lets the lines be shown before the scroll action, also in the case whose action does
        // nothing.
        LogCtrl();
        testCase.scroll();
        // Narrower wraps the long lines into more, wider into fewer.
        for (const int iWidth : {360, 700, 400}) {
            SCOPED_TRACE(iWidth);
            m_view.resize(iWidth, 200);
            AddLines(100, 103);
            // Tests both directions at once: a following view must be at the end, a scrolled one
            // must not be, after each of the three widths.
            EXPECT_EQ(VerticalScrollBar().value() == VerticalScrollBar().maximum(),
                      !testCase.bScrolledUp);
        }
    }
}

TEST_F(ChildViewTest, ALongLineWrapsAndItsTooltipShowsItWhole) {
    const std::string sLong = "imported 1000000 rows from /var/lib/korvelwall/csv_drop_folder/" +
                              std::string(200, 'n') + ".csv into nominalroll";
    m_view.AddLogMessage("short");
    m_view.AddLogMessage(sLong);
    QPlainTextEdit& control = LogCtrl();
    // Brings both lines into view, since the tooltip event is aimed at the place where a line is
    // drawn.
    DragScrollBarTo(0);
    EXPECT_EQ(control.horizontalScrollBar()->maximum(), 0);
    const QTextBlock longLine = control.document()->findBlockByNumber(1);
    // If the line fitted into one row, the tooltip case for a wrapped line would test nothing.
    ASSERT_GT(longLine.layout()->lineCount(), 1);

    struct Case {
        const char* sName;
        QTextBlock block;
        QString sTip; // empty: none
    };
    const Case cases[] = {
        {"a short line", control.document()->firstBlock(), QString()},
        {"a wrapped line", longLine, longLine.text()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        // Removes a tip that may still be up, so that a visible one comes from the event sent
        // below.
        QToolTip::hideText();
        const QPoint at = control.cursorRect(QTextCursor(testCase.block)).center();
        QHelpEvent help(QEvent::ToolTip, at, control.viewport()->mapToGlobal(at));
        QApplication::sendEvent(control.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), !testCase.sTip.isEmpty());
        if (!testCase.sTip.isEmpty()) {
            // The tip is read as HTML and turned back into plain text before it is compared with
            // the line.
            EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(),
                      testCase.sTip);
            EXPECT_TRUE(testCase.sTip.endsWith(QString::fromStdString(sLong)));
        }
    }
    QToolTip::hideText();
}

// The colour a shown line is drawn in; invalid for the control's own text colour.
QColor ShownColour(const QTextBlock& block) {
    // Looks at the first piece of the line only, so the line must not be empty.
    const QTextCharFormat format = block.begin().fragment().charFormat();
    // The property has to be asked for first: an unset foreground would come back as a brush with
    // a colour of its own, black, and not as "none".
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                            : QColor();
}

TEST_F(ChildViewTest, EachLineIsShownInTheColourOfItsLevel) {
    struct Case {
        const char* sName;
        bool bScrolledUp;
    };
    const Case cases[] = {{"following the newest line", false}, {"scrolled up", true}};
    const std::pair<ELogLevel, const char*> lines[] = {
        {ELogLevel::Error, "failed"},    {ELogLevel::Info, "after the error"},
        {ELogLevel::Warning, "skipped"}, {ELogLevel::Warning, "skipped too"},
        {ELogLevel::Info, "routine"},    {ELogLevel::Error, "failed again"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        m_view.ClearLog();
        // An error first: a new line must not take the colour of the text at the cursor.
        m_view.AddLogMessage("first", ELogLevel::Error);
        // With the error line above, these make 101 lines, so the lines under test begin at block
        // 101.
        AddLines(0, 100);
        // Puts the text cursor into the error line, where a new line taking over the cursor's
        // format would get the error colour.
        LogCtrl().moveCursor(QTextCursor::Start);
        if (testCase.bScrolledUp) {
            DragScrollBarTo(0);
        }
        for (const auto& [eLevel, sMessage] : lines) {
            m_view.AddLogMessage(sMessage, eLevel);
        }
        const QTextDocument& document = *LogCtrl().document();
        ASSERT_EQ(document.blockCount(), 101 + std::ssize(lines));
        EXPECT_EQ(ShownColour(document.firstBlock()), LevelColour(ELogLevel::Error));
        // This is the line right after the error, the first one that could have picked up its
        // colour.
        EXPECT_EQ(ShownColour(document.findBlockByNumber(1)), QColor());
        for (int i = 0; i < std::ssize(lines); ++i) {
            const QTextBlock block = document.findBlockByNumber(101 + i);
            SCOPED_TRACE(block.text().toStdString());
            EXPECT_TRUE(block.text().endsWith(QString::fromUtf8(lines[i].second)));
            EXPECT_EQ(ShownColour(block), LevelColour(lines[i].first));
        }
    }
    // The loop would also pass if errors and warnings had the same colour; this rules that out.
    EXPECT_NE(LevelColour(ELogLevel::Error), LevelColour(ELogLevel::Warning));
}

TEST_F(ChildViewTest, CopyPutsExactlyTheSelectionOnTheClipboard) {
    m_view.AddLogMessage("alpha beta gamma");
    m_view.AddLogMessage("delta");
    const QString sText = LogCtrl().toPlainText();
    const qsizetype iBeta = sText.indexOf(QStringLiteral("beta"));
    // One past the line break, so this is where "[1]" starts; three characters more take in the
    // whole number.
    const qsizetype iSecondLine = sText.indexOf(QStringLiteral("\n[1]")) + 1;
    struct Case {
        const char* sName;
        qsizetype iStart;
        qsizetype iEnd;
    };
    const Case cases[] = {
        {"part of one message", iBeta, iBeta + 4},
        {"a whole line with its number and time", 0, iSecondLine - 1},
        {"across a line end into the next prefix", iBeta, iSecondLine + 3},
        {"selected backwards", iBeta + 4, iBeta},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sName);
        QTextCursor selection = LogCtrl().textCursor();
        selection.setPosition(static_cast<int>(testCase.iStart));
        selection.setPosition(static_cast<int>(testCase.iEnd), QTextCursor::KeepAnchor);
        LogCtrl().setTextCursor(selection);
        // Clears what the case before copied, so that a Copy() that does nothing cannot pass.
        QApplication::clipboard()->clear();
        m_view.Copy();
        // A backwards selection has its start behind its end. For "beta" marked from right to
        // left, the smaller position and the length 4 give the same text as from left to right.
        const qsizetype iFrom = std::min(testCase.iStart, testCase.iEnd);
        EXPECT_EQ(QApplication::clipboard()->text(),
                  sText.mid(iFrom, std::abs(testCase.iEnd - testCase.iStart)));
    }
}

} // namespace
