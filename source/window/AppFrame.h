#pragma once

#include "log/LogMessage.h"
#include "settings/SettingsPaths.h"
#include "snapshots/SnapshotList.h"

#include <optional>
#include <string>
#include <vector>

struct CNameSearch;
struct CServerStatus;

// What the application and the message log need of the main window. The window layer implements
// it; the application holds a non-owning link that is valid exactly while the window exists.
class CAppFrame {
public:
    // The level sets the colour the line is shown in.
    virtual void SetStatusMessage(const std::string& sMessage, ELogLevel eLevel) = 0;
    virtual void AddLogMessage(const std::string& sMessage, ELogLevel eLevel) = 0;
    virtual void ClearLog() = 0;
    // What the intake is busy with, and how far it got when that is known; empty when it is idle.
    virtual void ShowActivity(const std::string& sActivity, std::optional<int> iPercent) = 0;
    // Shows what the conflicts hold and show today and the files waiting in the drop folder.
    virtual void ShowServerStatus(const CServerStatus& status) = 0;
    // Shows the people a search for a name found.
    virtual void ShowFoundNames(const CNameSearch& search) = 0;

    virtual void ShowAboutDialog() = 0;
    // Shows the Settings dialog with the given paths; the edited paths on OK, nullopt on Cancel.
    virtual std::optional<CSettingsPaths> EditSettings(const CSettingsPaths& paths) = 0;
    // Shows the conflicts with their snapshots; the one picked and confirmed, nullopt on Cancel.
    virtual std::optional<CSnapshotChoice>
    ChooseSnapshot(const std::vector<CConflictSnapshots>& aConflict) = 0;
    // Tells the user that the settings could not be saved to the file (an absolute path), and
    // why; returns once the user has read it.
    virtual void ShowSettingsSaveFailure(const std::string& sFile, const std::string& sReason) = 0;
    // Tells the user, in place of the window, why the server cannot start; returns once the user
    // has read it.
    virtual void ShowStartFailure(const std::string& sMessage) = 0;
    // The application that made the window is going: the window's menus ask nothing more of it.
    virtual void ForgetCommands() = 0;

protected:
    ~CAppFrame() = default;
};
