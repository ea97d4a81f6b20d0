#pragma once

#include <QPlainTextEdit>

// The log view's text control: read-only, long lines wrapped to its width, a wrapped line shown
// whole in a tooltip, and the newest line kept in sight unless the user scrolled up, also when a
// resize wraps the lines anew.
class CLogControl : public QPlainTextEdit {
public:
    explicit CLogControl(QWidget* pParent);

    // True while the newest line stays in sight as lines come; false once the user scrolled up,
    // until they scroll down to the end again.
    bool IsFollowing() const { return m_bFollowing; }

    // Appends the lines as blocks of their own, the newest in sight when following.
    void AppendLines(const QString& sLines);

protected:
    bool viewportEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void ShowNewest();
    // After the user moved the view: it follows when they left it at the end.
    void TakeWhereTheUserLeftIt();

    bool m_bFollowing = true;
    // Set while a key or a mouse button the user pressed moves the view.
    bool m_bUserMoving = false;
};
