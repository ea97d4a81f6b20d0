#pragma once

#include "SettingsPaths.h"
#include "SnapshotList.h"

#include <optional>
#include <string>
#include <vector>

// What the application and the message log need of the main window. The window layer implements
// it; the application holds a non-owning link that is valid exactly while the window exists.
class CAppFrame {
public:
    virtual void SetStatusMessage(const std::string& sMessage) = 0;
    virtual void AddLogMessage(const std::string& sMessage) = 0;
    virtual void ClearLog() = 0;
    // What the intake is busy with, and how far it got when that is known; empty when it is idle.
    virtual void ShowActivity(const std::string& sActivity, std::optional<int> iPercent) = 0;

    virtual void ShowAboutDialog() = 0;
    // Shows the Settings dialog with the given paths; the edited paths on OK, nullopt on Cancel.
    virtual std::optional<CSettingsPaths> EditSettings(const CSettingsPaths& paths) = 0;
    // Shows the conflicts with their snapshots; the one picked and confirmed, nullopt on Cancel.
    virtual std::optional<CSnapshotChoice>
    ChooseSnapshot(const std::vector<CConflictSnapshots>& aConflict) = 0;

protected:
    ~CAppFrame() = default;
};
