#include "CsvLoader.h"

#include "Database.h"
#include "LogMessage.h"
#include "ResolveFolder.h"
#include "ShellScript.h"

#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace {

// File names match without regard to the case of ASCII letters; other bytes compare as they are.
std::string LowerAscii(std::string sText) {
    std::transform(sText.begin(), sText.end(), sText.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return sText;
}

std::string WatchFailure(const char* sFormat, const std::system_error& e,
                         const std::string& sFolderPath) {
    return (boost::format(sFormat) % e.code().value() % sFolderPath).str();
}

} // namespace

CCsvLoader::CCsvLoader(const std::string& sFolderPath, std::shared_ptr<CDatabase> pDatabase)
    : m_pDatabase(std::move(pDatabase)), m_sFolderPath(ResolveFolder(sFolderPath, "CCsvLoader")) {
    if (m_pDatabase) {
        std::vector<std::shared_ptr<CDatabaseCsvDatabaseName>> apCsvDatabaseName;
        m_pDatabase->GetCsvDatabaseNames(apCsvDatabaseName);
        for (const auto& pCsvDatabaseName : apCsvDatabaseName) {
            m_mapCsvDatabaseName[LowerAscii(pCsvDatabaseName->csv_file_name)] = pCsvDatabaseName;
        }
    }
    // The watch starts before the first pass, so a file that arrives during that pass is seen by
    // the next poll.
    try {
        m_watch.emplace(m_sFolderPath);
    } catch (const std::system_error& e) {
        LogMessage(WatchFailure("detect change notification failed error:%1% dir:[%2%]", e,
                                m_sFolderPath));
    }
    LoadCsvFiles();
}

bool CCsvLoader::PollDropFolder() {
    if (!m_watch) {
        return false;
    }
    try {
        if (!m_watch->Poll()) {
            return false;
        }
    } catch (const std::system_error& e) {
        // What changed is unknown: the pass looks at the whole folder.
        LogMessage(
            WatchFailure("next change notification failed error:%1% dir:[%2%]", e, m_sFolderPath));
    }
    return LoadCsvFiles();
}

bool CCsvLoader::LoadCsvFiles() {
    bool bProcessed = false;
    std::vector<std::string> asFileName;
    GetFileNames(m_sFolderPath, asFileName);
    std::set<std::string> setChangedDatabase;
    for (const auto& sName : asFileName) {
        const std::string sLowerName = LowerAscii(sName);
        const auto itCsvDatabaseName = m_mapCsvDatabaseName.find(sLowerName);
        if (itCsvDatabaseName == m_mapCsvDatabaseName.end()) {
            LogMessage("CsvLoader did not know what to do with file:" + sName);
            continue;
        }
        // Half a file would replace the whole table; the writer's close brings it back.
        if (m_watch && m_watch->IsBeingWritten(sName)) {
            continue;
        }
        const CDatabaseCsvDatabaseName& csvDatabaseName = *itCsvDatabaseName->second;
        const std::string sFullFilePath = m_sFolderPath + "/" + sName;
        // A file that failed stays for the next pass; deleting it would lose its data.
        if (m_pDatabase->ImportCsvFile(sFullFilePath, csvDatabaseName.database_name,
                                       csvDatabaseName.table_name, csvDatabaseName.csv_col_names,
                                       csvDatabaseName.destination_col_names)) {
            DeleteCsvFile(sFullFilePath);
        }
        setChangedDatabase.insert(csvDatabaseName.database_name);
        bProcessed = true;
    }
    for (const auto& sDatabaseName : setChangedDatabase) {
        m_pDatabase->UpdateDisplayIndex(sDatabaseName);
    }
    return bProcessed;
}

void CCsvLoader::GetFileNames(const std::string& sFolder, std::vector<std::string>& asFileName) {
    // The iterator reads the entries in the system's order and leaves out "." and "..".
    std::error_code error;
    for (std::filesystem::directory_iterator itEntry(sFolder, error), itEnd;
         !error && itEntry != itEnd; itEntry.increment(error)) {
        asFileName.push_back(itEntry->path().filename().string());
    }
}

void CCsvLoader::DeleteCsvFile(const std::string& sPath) {
    // The same unlink and log lines as for a script file.
    DeleteTempFile(sPath);
}
