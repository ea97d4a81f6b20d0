#include "FullPath.h"

#include <filesystem>
#include <system_error>

std::optional<std::string> FullPath(const std::string& sPath) {
    std::error_code error;
    // absolute() rejects an empty path, which stands for the current directory.
    const std::filesystem::path base = sPath.empty() ? std::filesystem::current_path(error)
                                                     : std::filesystem::absolute(sPath, error);
    if (error) {
        return std::nullopt;
    }
    std::filesystem::path full = base.lexically_normal();
    if (full.has_relative_path() && !full.has_filename()) {
        full = full.parent_path();
    }
    return full.string();
}
