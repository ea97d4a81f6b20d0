#include "platform/TempFile.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::filesystem::path TempFolder() {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (!error) {
        folder = std::filesystem::absolute(folder, error);
    }
    if (error) {
        throw CTempFileError(ETempFileStep::FindFolder, error, "temporary folder");
    }
    return folder;
}

} // namespace

std::string CreateTempFile(std::string_view sPrefix, std::string_view sSuffix,
                           std::string_view sData) {
    std::string sPath = (TempFolder() / sPrefix).string();
    sPath += "XXXXXX";
    sPath += sSuffix;
    CFileDescriptor file(::mkstemps(sPath.data(), static_cast<int>(sSuffix.size())));
    if (!file.IsValid()) {
        throw CTempFileError(ETempFileStep::Create, LastError(), "mkstemps " + sPath);
    }
    if (!WriteAll(file.Get(), sData)) {
        const auto error = LastError();
        ::unlink(sPath.c_str());
        throw CTempFileError(ETempFileStep::Write, error, "write " + sPath);
    }
    if (!file.Close()) {
        const auto error = LastError();
        ::unlink(sPath.c_str());
        throw CTempFileError(ETempFileStep::Close, error, "close " + sPath);
    }
    return sPath;
}

std::error_code RemoveFile(const std::string& sPath) {
    if (::unlink(sPath.c_str()) != 0) {
        return LastError();
    }
    return {};
}
