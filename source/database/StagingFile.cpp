#include "database/StagingFile.h"

#include "platform/TempFile.h"

CStagingFile::CStagingFile() : m_held(CreateEmptyTempFile(m_sPath, kNamePrefix, ".sl3")) {}

CStagingFile::~CStagingFile() {
    RemoveFile(m_sPath);
    // Only a shell that was stopped half-way, or was not the sqlite3 shell, leaves one.
    RemoveFile(m_sPath + "-journal");
}
