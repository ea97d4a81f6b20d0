#include "platform/ProcessFiles.h"

#include <filesystem>
#include <fstream>
#include <system_error>

std::optional<long long> OpenFileOffset(pid_t iPid, const std::string& sPath) {
    namespace fs = std::filesystem;
    const fs::path process = "/proc/" + std::to_string(iPid);
    std::error_code error;
    for (fs::directory_iterator itFd(process / "fd", error), itEnd; !error && itFd != itEnd;
         itFd.increment(error)) {
        std::error_code linkError;
        if (fs::read_symlink(itFd->path(), linkError) != sPath || linkError) {
            continue;
        }
        if (const auto sPos = FdInfoField(process / "fdinfo" / itFd->path().filename(), "pos")) {
            return std::stoll(*sPos);
        }
    }
    return std::nullopt;
}

std::optional<std::string> FdInfoField(const std::filesystem::path& fdinfo, std::string_view sKey) {
    std::ifstream info(fdinfo);
    for (std::string sLine; std::getline(info, sLine);) {
        if (sLine.size() > sKey.size() && sLine.starts_with(sKey) && sLine[sKey.size()] == ':') {
            const auto iValue = sLine.find_first_not_of(" \t", sKey.size() + 1);
            return iValue == std::string::npos ? std::string() : sLine.substr(iValue);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return program.parent_path();
}
