#include "platform/FullPath.h"

#include <filesystem>
#include <system_error>

std::optional<std::string> FullPath(const std::string& sPath) {
    std::error_code error;
    const auto absolutePath = std::filesystem::absolute(sPath.empty() ? "." : sPath, error);
    if (error) {
        return std::nullopt;
    }
    std::string sFull = absolutePath.lexically_normal().string();
    while (sFull.size() > 1 && sFull.back() == '/') {
        sFull.pop_back();
    }
    return sFull;
}
