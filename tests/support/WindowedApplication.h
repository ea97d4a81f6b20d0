#pragma once

#include "TempFolder.h"
#include "app/KorvelWallServerApplication.h"
#include "app/MainFrameOwner.h"

#include <filesystem>
#include <optional>
#include <string>

class CMainFrame;

// The application started with its main window, as main does, in a working folder of its own
// inside a temporary folder, so the settings file and the default folders ("../database") stay
// inside the temporary folder.
class CWindowedApplication {
public:
    // Writes the settings file first when its content is given.
    explicit CWindowedApplication(const std::optional<std::string>& settingsFileContent = {});

    CKorvelWallServerApplication& Application() { return m_application; }
    // The main window; valid while it is open.
    CMainFrame& Frame();
    std::filesystem::path SettingsFile() const;

private:
    CTempFolder m_folder;
    std::filesystem::path m_workingFolder;
    CWorkingDirectory m_workingDirectory;
    CKorvelWallServerApplication m_application;
    CMainFrameOwner m_mainFrame;
};
