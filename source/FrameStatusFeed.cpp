/*
 * Publish queues the status for this object's thread and returns before it is shown.
 */
#include "FrameStatusFeed.h"

#include "AppFrame.h"
#include "ServerStatus.h"

void CFrameStatusFeed::Publish(CServerStatus status) {
    QMetaObject::invokeMethod(
        this, [this, status = std::move(status)] { m_frame.ShowServerStatus(status); },
        Qt::QueuedConnection);
}
