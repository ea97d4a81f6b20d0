#include "ProcessFiles.h"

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
        std::ifstream info(process / "fdinfo" / itFd->path().filename());
        for (std::string sLine; std::getline(info, sLine);) {
            if (sLine.starts_with("pos:")) {
                return std::stoll(sLine.substr(4));
            }
        }
    }
    return std::nullopt;
}
