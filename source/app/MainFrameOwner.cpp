/*
 * Creates the window on request and follows it by a QPointer.
 */
#include "app/MainFrameOwner.h"

#include "window/MainFrame.h"

CMainFrameOwner::~CMainFrameOwner() {
    // Null once the window is gone, and deleting null does nothing.
    delete m_pMainFrame.data();
}

CKorvelWallServerApplication::FrameFactory CMainFrameOwner::Factory() {
    return [this](CKorvelWallServerApplication& application) -> CAppFrame* {
        m_pMainFrame = new CMainFrame(application);
        m_pMainFrame->show();
        return m_pMainFrame.data();
    };
}
