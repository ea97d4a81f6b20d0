/*
 * Starts the application with its main window inside a temporary folder and hands that window to
 * the test. The order of the members matters: they are destroyed in reverse, so the window's owner
 * and the application go first, then the old working directory returns, and the temporary folder
 * is removed last.
 */
#include "WindowedApplication.h"

#include "window/MainFrame.h"

#include <QApplication>

#include <stdexcept>

namespace {

std::filesystem::path MakeWorkingFolder(const CTempFolder& folder) {
    std::filesystem::path workingFolder = folder.Path() / "work";
    std::filesystem::create_directory(workingFolder);
    return workingFolder;
}

} // namespace

CWindowedApplication::CWindowedApplication(const std::optional<std::string>& settingsFileContent)
    : m_workingFolder(MakeWorkingFolder(m_folder)), m_workingDirectory(m_workingFolder) {
    // Written before InitInstance, so that the file is in place when the application starts.
    if (settingsFileContent) {
        WriteFile(SettingsFile().string(), *settingsFileContent);
    }
    if (!m_application.InitInstance(m_mainFrame.Factory())) {
        throw std::runtime_error("the application gave no main window");
    }
    // What start-up posted to the window, the first status among it, shown as once main's event
    // loop runs.
    QApplication::processEvents();
}

CMainFrame& CWindowedApplication::Frame() {
    // The cast gives null both for no window and for a window of another type, so either ends in
    // the exception.
    auto* pMainFrame = dynamic_cast<CMainFrame*>(m_application.MainFrame());
    if (pMainFrame == nullptr) {
        throw std::logic_error("the main window is closed");
    }
    return *pMainFrame;
}

std::filesystem::path CWindowedApplication::SettingsFile() const {
    return m_workingFolder / CKorvelWallServerApplication::kSettingsFileName;
}
