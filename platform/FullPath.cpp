/*
 * FullPath works on the path as text while RealPath asks the file system, so the two can differ
 * where ".." follows a symbolic link.
 */
#include "platform/FullPath.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

std::optional<std::string> FullPath(const std::string& sPath) {
    std::error_code error;
    const auto absolutePath = std::filesystem::absolute(sPath.empty() ? "." : sPath, error);
    if (error) {
        return std::nullopt;
    }
    std::string sFull = absolutePath.lexically_normal().string();
    // The normal form can end in a separator: "/a/b/.." gives "/a/", cut here to "/a".
    while (sFull.size() > 1 && sFull.back() == '/') {
        sFull.pop_back();
    }
    return sFull;
}

std::optional<std::string> RealPath(const std::string& sPath) {
    // Given no buffer, realpath allocates one with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> pResolved(::realpath(sPath.c_str(), nullptr),
                                                                &std::free);
    if (!pResolved) {
        return std::nullopt;
    }
    return std::string(pResolved.get());
}
