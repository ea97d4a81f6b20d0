#pragma once

#include <string>
#include <string_view>
#include <system_error>

// How a write ended: true when it succeeded, or the system's reason it failed.
class CWriteResult {
public:
    CWriteResult() = default;
    explicit CWriteResult(std::error_code error) : m_error(error) {}

    explicit operator bool() const { return !m_error; }
    const std::error_code& Error() const { return m_error; }

private:
    std::error_code m_error;
};

// Replaces the file with the data through a temporary file in the same folder and a rename, so
// readers and a crash see the old content or the new one, never a part. A new file gets the
// usual permissions (0666 less the umask); an existing one keeps its own. On any failure the old
// file is untouched and no temporary file is left behind.
CWriteResult WriteFileAtomically(const std::string& sPath, std::string_view sData);

// Writes all of the data to the descriptor, retrying short writes and EINTR. False with errno
// set when a write fails.
bool WriteAll(int iFd, std::string_view sData);
