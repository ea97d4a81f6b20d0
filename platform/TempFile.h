#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The step of making a temporary file that failed, so the caller can say which.
enum class ETempFileStep { FindFolder, Create, Write, Close };

// A temporary file could not be made; code() holds the errno, what() the call, file and reason.
class CTempFileError : public std::system_error {
public:
    CTempFileError(ETempFileStep step, std::error_code error, const std::string& sWhat)
        : std::system_error(error, sWhat), m_step(step) {}

    ETempFileStep Step() const { return m_step; }

private:
    ETempFileStep m_step;
};

// Makes a new file in the system's temporary folder (TMPDIR when set), named sPrefix, six unique
// characters and sSuffix, readable by the user only, holding exactly sData, and returns its
// absolute path. Throws CTempFileError; a file made but not completely written is removed again.
std::string CreateTempFile(std::string_view sPrefix, std::string_view sSuffix,
                           std::string_view sData);

// The plain files of the system's temporary folder whose names start with sPrefix and that belong
// to this process's effective user, as absolute paths; none when the folder cannot be read.
std::vector<std::string> OwnTempFiles(std::string_view sPrefix);

// Makes a new empty file as CreateTempFile does, stores its path in sPath and returns its
// descriptor, kept open so that a look at the processes holding the file finds this one.
CFileDescriptor CreateEmptyTempFile(std::string& sPath, std::string_view sPrefix,
                                    std::string_view sSuffix);

// A new folder in the system's temporary folder, named sPrefix and six unique characters, that
// only the user may enter; removed with everything in it at the end of the object's life.
class CPrivateTempFolder {
public:
    // Throws CTempFileError.
    explicit CPrivateTempFolder(std::string_view sPrefix);
    ~CPrivateTempFolder();
    CPrivateTempFolder(const CPrivateTempFolder&) = delete;
    CPrivateTempFolder& operator=(const CPrivateTempFolder&) = delete;

    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

// Removes one file, never a folder. Empty on success, the errno of unlink otherwise.
std::error_code RemoveFile(const std::string& sPath);
