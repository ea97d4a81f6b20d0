#pragma once

#include <string>

// Where the settings file lies and what the relative paths in it are relative to: a file in the
// working directory whose paths are taken from the working directory, or a file named on the
// command line whose paths are taken from the file's own folder, wherever the server was started.
class CSettingsLocation {
public:
    // The file as named; its paths are handed on as written.
    static CSettingsLocation InWorkingDirectory(const std::string& sFileName);
    // The file named by --config, made absolute now; its relative paths start at its folder.
    static CSettingsLocation ConfigFile(const std::string& sPath);

    // The name the settings store opens and its messages show.
    const std::string& FileName() const { return m_sFileName; }
    // The file as an absolute path.
    std::string FullFileName() const;
    // The file as --config named it, absolute; empty for the working directory's file.
    std::string NamedFile() const { return m_sBaseFolder.empty() ? std::string() : m_sFileName; }
    // A path from the file as the components take it.
    std::string Resolve(const std::string& sPath) const;
    // The path resolved, then made absolute and normal where the file system allows.
    std::string ResolveFull(const std::string& sPath) const;

private:
    CSettingsLocation(std::string sFileName, std::string sBaseFolder);

    std::string m_sFileName;
    std::string m_sBaseFolder; // empty: the working directory
};
