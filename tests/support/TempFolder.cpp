/*
 * Gives tests a temporary folder, a working directory that is put back at the end of a scope, and
 * reading and writing of whole files that throw when the file cannot be opened. The working
 * directory belongs to the whole process, so CWorkingDirectory objects must be nested.
 */
#include "TempFolder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

// m_folder is declared before m_path and so exists when its path is taken.
CTempFolder::CTempFolder() : m_folder("korvel_test_"), m_path(m_folder.Path()) {}

CWorkingDirectory::CWorkingDirectory(const std::filesystem::path& path)
    : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

CWorkingDirectory::~CWorkingDirectory() {
    // With an error code a failed change does not throw, which a destructor must not do.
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
