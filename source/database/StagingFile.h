#pragma once

#include "platform/FileDescriptor.h"

#include <string>

// A scratch database of an import, in the temporary folder, readable by the server's user only:
// the one the import's shell fills with the rows of one CSV file, or the copy of a roll database
// in which a new nominal roll is made ready. The roll database is locked only while the server
// takes the rows or pages over from it. Also the file that keeps the fingerprint of the roll a
// new one replaces (see CRollFingerprintFile). Held open while the object lives, so that the start
// of another server does not take it for a leftover (see RemoveImportLeftovers); removed with the
// object.
class CStagingFile {
public:
    // The start of the names of staging files.
    static constexpr const char* kNamePrefix = "korvel_wall_staging_";

    // Makes the empty file, which SQLite takes for an empty database. Throws CTempFileError.
    CStagingFile();
    // Must go after every SQLite connection to the file: closing a descriptor of a file ends the
    // locks the whole process holds on it.
    ~CStagingFile();
    CStagingFile(const CStagingFile&) = delete;
    CStagingFile& operator=(const CStagingFile&) = delete;

    const std::string& Path() const { return m_sPath; }
    // The file as made, open for reading and writing.
    int Descriptor() const { return m_held.Get(); }

private:
    std::string m_sPath;
    CFileDescriptor m_held;
};
