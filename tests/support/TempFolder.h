#pragma once

#include "platform/TempFile.h"

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CTempFolder {
public:
    CTempFolder();

    const std::filesystem::path& Path() const { return m_path; }
    // The path of a name inside the folder, as text.
    std::string operator/(const std::string& sName) const { return (m_path / sName).string(); }

private:
    CPrivateTempFolder m_folder;
    std::filesystem::path m_path;
};

// Makes the folder the working directory for the object's life.
class CWorkingDirectory {
public:
    explicit CWorkingDirectory(const std::filesystem::path& path);
    ~CWorkingDirectory();
    CWorkingDirectory(const CWorkingDirectory&) = delete;
    CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

std::string ReadFile(const std::string& sPath);
void WriteFile(const std::string& sPath, const std::string& sContent);
