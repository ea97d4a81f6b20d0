#include "TempFolder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>
#include <system_error>
#include <vector>

CTempFolder::CTempFolder() {
    std::string sTemplate =
        (std::filesystem::temp_directory_path() / "korvel_test_XXXXXX").string();
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    m_path = name.data();
}

CTempFolder::~CTempFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

CWorkingDirectory::CWorkingDirectory(const std::filesystem::path& path)
    : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

CWorkingDirectory::~CWorkingDirectory() {
    std::error_code error;
    std::filesystem::current_path(m_previous, error);
}

std::string ReadFile(const std::string& sPath) {
    std::ifstream file(sPath, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + sPath);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& sPath, const std::string& sContent) {
    std::ofstream file(sPath, std::ios::binary | std::ios::trunc);
    file << sContent;
    if (!file) {
        throw std::runtime_error("cannot write " + sPath);
    }
}
