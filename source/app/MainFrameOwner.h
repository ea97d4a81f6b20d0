#pragma once

#include "app/KorvelWallServerApplication.h"

#include <boost/noncopyable.hpp>

#include <QPointer>

class CMainFrame;

// Makes the main window for the application and deletes it if it is still there when the owner
// goes. Closing the window deletes it by itself; every other way out (--once, a termination
// signal) ends here. Declared after the application, it goes while the application still exists.
class CMainFrameOwner : boost::noncopyable {
public:
    CMainFrameOwner() = default;
    ~CMainFrameOwner();

    // For InitInstance: builds and shows the window and keeps track of it.
    CKorvelWallServerApplication::FrameFactory Factory();

private:
    QPointer<CMainFrame> m_pMainFrame;
};
