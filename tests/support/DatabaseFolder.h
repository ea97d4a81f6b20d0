#pragma once

#include "TempFolder.h"

#include <string>

// Creates a roll database at the path from the project's schema file.
void CreateRollDatabase(const std::string& sPath);

// A database folder in a temporary folder: metadata.sl3 and roll databases made from the
// project's schema files, as an operator creates them.
class CDatabaseFolder {
public:
    CDatabaseFolder();

    // The folder, as the settings would name it.
    std::string Path() const { return m_sPath; }
    std::string MetadataPath() const { return m_sPath + "/metadata.sl3"; }
    std::string RollPath(const std::string& sFile) const { return m_sPath + "/" + sFile; }

    // Creates a roll database from the schema and returns its path.
    std::string AddRoll(const std::string& sFile) const;
    // Adds a conflict whose roll database is sFile (created from the schema) and returns its path.
    std::string AddConflict(const std::string& sFile) const;
    // Fills the wall of a roll database with iSize names at display_index 1..iSize.
    void FillWall(const std::string& sFile, int iSize) const;

private:
    CTempFolder m_folder;
    std::string m_sPath;
};
