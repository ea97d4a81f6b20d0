/*
 * Reads facts about processes from /proc. OpenFileOffset finds a process's descriptors of a file
 * by identity, not by name, and takes each position through FdInfoField; ProgramFolder follows the
 * link to the running program.
 */
#include "platform/ProcessFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

std::optional<long long> OpenFileOffset(pid_t iPid, const CFileIdentity& file) {
    namespace fs = std::filesystem;
    const fs::path process = "/proc/" + std::to_string(iPid);
    std::optional<long long> iFurthest;
    std::error_code error;
    // When the folder cannot be opened the loop never runs and the result stays nullopt.
    for (fs::directory_iterator itFd(process / "fd", error), itEnd; !error && itFd != itEnd;
         itFd.increment(error)) {
        // A descriptor the process inherited shares its offset with its parent's: the file may be
        // open more than once.
        const auto open = IdentityOf(itFd->path());
        if (!open || !open->IsSameFile(file)) {
            continue;
        }
        if (const auto sPos = FdInfoField(process / "fdinfo" / itFd->path().filename(), "pos")) {
            // Offsets 100 and 4096 give 4096. An offset of 0 still sets a value, which tells a
            // file open but unread from one not open.
            iFurthest = std::max(iFurthest.value_or(0), std::stoll(*sPos));
        }
    }
    return iFurthest;
}

std::optional<std::string> FdInfoField(const std::filesystem::path& fdinfo, std::string_view sKey) {
    std::ifstream info(fdinfo);
    for (std::string sLine; std::getline(info, sLine);) {
        // The colon must follow at once, so "pos" does not match a line starting "position:".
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
