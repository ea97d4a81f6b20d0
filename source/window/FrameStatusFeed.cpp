/*
 * Queues each status as a call on the feed's thread that shows it.
 */
#include "window/FrameStatusFeed.h"

#include "operators/ServerStatus.h"
#include "window/AppFrame.h"

void CFrameStatusFeed::Publish(CServerStatus status) {
    QMetaObject::invokeMethod(
        this, [this, status = std::move(status)] { m_frame.ShowServerStatus(status); },
        Qt::QueuedConnection);
}
