#pragma once

#include <string>

class CAppFrame;
class CSettingsLocation;

// What the main window's menus ask of the application. The application implements it; a window
// that outlives it is told to ask nothing more (CAppFrame::ForgetCommands).
class CFrameCommands {
public:
    virtual void OnClearLog() = 0;
    virtual void OnTestMessage() = 0;
    virtual void OnAppAbout() = 0;
    virtual void OnSettings() = 0;
    virtual void OnRestoreSnapshot() = 0;
    // Looks for the people the text names, as --find does, and shows them in the window.
    virtual void OnFindName(const std::string& sText) = 0;
    // Where the settings file is, for the Settings dialog's resolved paths.
    virtual const CSettingsLocation& SettingsLocation() const = 0;
    // Called by a window as it is destroyed; the application lets go of it when it is its own.
    virtual void OnMainFrameDestroyed(const CAppFrame& frame) = 0;

protected:
    ~CFrameCommands() = default;
};
