/*
 * Makes, lists and removes temporary files and folders under one system folder. CreateTempFile
 * builds on CreateEmptyTempFile, then writes and closes, and unlinks the file if either step
 * fails. The making functions throw CTempFileError with the failed step, while OwnTempFiles and
 * RemoveFile report without that exception.
 */
#include "platform/TempFile.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::filesystem::path TempFolder() {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (!error) {
        // TMPDIR may hold a relative path; made absolute, the result stays valid after a change of
        // the working directory.
        folder = std::filesystem::absolute(folder, error);
    }
    if (error) {
        throw CTempFileError(ETempFileStep::FindFolder, error, "temporary folder");
    }
    return folder;
}

} // namespace

CFileDescriptor CreateEmptyTempFile(std::string& sPath, std::string_view sPrefix,
                                    std::string_view sSuffix) {
    sPath = (TempFolder() / sPrefix).string();
    sPath += "XXXXXX";
    sPath += sSuffix;
    // The call replaces the six X in sPath itself and needs the suffix length to find them: 4 for
    // ".csv". It creates the file only under a name not yet taken.
    CFileDescriptor file(::mkostemps(sPath.data(), static_cast<int>(sSuffix.size()), O_CLOEXEC));
    if (!file.IsValid()) {
        throw CTempFileError(ETempFileStep::Create, LastError(), "mkstemps " + sPath);
    }
    return file;
}

std::string CreateTempFile(std::string_view sPrefix, std::string_view sSuffix,
                           std::string_view sData) {
    std::string sPath;
    CFileDescriptor file = CreateEmptyTempFile(sPath, sPrefix, sSuffix);
    if (!WriteAll(file.Get(), sData)) {
        // Taken before unlink, which may overwrite errno.
        const auto error = LastError();
        ::unlink(sPath.c_str());
        throw CTempFileError(ETempFileStep::Write, error, "write " + sPath);
    }
    // Closed by hand rather than by the destructor, because a late write error can surface only
    // here.
    if (!file.Close()) {
        const auto error = LastError();
        ::unlink(sPath.c_str());
        throw CTempFileError(ETempFileStep::Close, error, "close " + sPath);
    }
    return sPath;
}

std::vector<std::string> OwnTempFiles(std::string_view sPrefix) {
    std::vector<std::string> asPath;
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    // A failed folder lookup leaves an empty path, which the iterator cannot open either, so the
    // loop does not run and the list stays empty.
    for (std::filesystem::directory_iterator itEntry(folder, error), itEnd;
         !error && itEntry != itEnd; itEntry.increment(error)) {
        struct stat status {};
        const std::string sPath = std::filesystem::absolute(itEntry->path()).string();
        // lstat does not follow links, so a symbolic link with a matching name is left out even
        // when it leads to a file of this user.
        if (itEntry->path().filename().string().starts_with(sPrefix) &&
            ::lstat(sPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid()) {
            asPath.push_back(sPath);
        }
    }
    return asPath;
}

CPrivateTempFolder::CPrivateTempFolder(std::string_view sPrefix) {
    m_sPath = (TempFolder() / sPrefix).string() + "XXXXXX";
    if (::mkdtemp(m_sPath.data()) == nullptr) {
        throw CTempFileError(ETempFileStep::Create, LastError(), "mkdtemp " + m_sPath);
    }
}

CPrivateTempFolder::~CPrivateTempFolder() {
    // Taking the error code keeps remove_all from throwing out of the destructor; a failure to
    // remove is dropped.
    std::error_code error;
    std::filesystem::remove_all(m_sPath, error);
}

std::error_code RemoveFile(const std::string& sPath) {
    if (::unlink(sPath.c_str()) != 0) {
        return LastError();
    }
    return {};
}
