#pragma once

#include <QObject>

class CAppFrame;
struct CServerStatus;

// Brings the server's status, read where the components live, to the main window on the window's
// thread, in the order published. Lives on the window's thread; its owner makes sure that nobody
// publishes while it is destroyed. A status still on its way when it goes is dropped.
class CFrameStatusFeed : public QObject {
public:
    explicit CFrameStatusFeed(CAppFrame& frame) : m_frame(frame) {}

    // From any thread.
    void Publish(CServerStatus status);

private:
    CAppFrame& m_frame;
};
