#include "intake/ClaimedFile.h"

#include "database/FileDeletion.h"
#include "log/LogMessage.h"
#include "platform/OpenWriters.h"
#include "platform/TempFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

void MakeFolder(const std::string& sPath) {
    if (::mkdir(sPath.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "mkdir " + sPath);
    }
}

CFileIdentity IdentityOrThrow(const std::string& sPath) {
    const auto identity = IdentityOf(sPath);
    if (!identity) {
        throw std::system_error(errno, std::generic_category(), "stat " + sPath);
    }
    return *identity;
}

} // namespace

CClaimedFile::CClaimedFile(const std::string& sFolder, const std::string& sName)
    : m_sDeliveredPath(sFolder + "/" + sName), m_sPath(ClaimFolder(sFolder) + "/" + sName) {
    if (!IdentityOrThrow(m_sDeliveredPath).bRegular) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                m_sDeliveredPath + " is not a plain file");
    }
    MakeFolder(ClaimFolder(sFolder));
    // Replaces a file left in the claim folder under this name: this delivery is newer.
    if (::rename(m_sDeliveredPath.c_str(), m_sPath.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename " + m_sDeliveredPath);
    }
    m_identity = IdentityOrThrow(m_sPath);
}

CClaimedFile CClaimedFile::Adopt(const std::string& sFolder, const std::string& sName) {
    const std::string sPath = ClaimFolder(sFolder) + "/" + sName;
    return CClaimedFile(sFolder + "/" + sName, sPath, IdentityOrThrow(sPath));
}

CClaimedFile::CClaimedFile(std::string sDeliveredPath, std::string sPath, CFileIdentity identity)
    : m_sDeliveredPath(std::move(sDeliveredPath)), m_sPath(std::move(sPath)), m_identity(identity) {
}

bool CClaimedFile::IsUnchanged() const {
    return IdentityOf(m_sPath) == m_identity && FindOpenWriters(m_sPath) != EOpenWriters::Some;
}

void CClaimedFile::Return() const {
    const std::error_code error = RenameWithoutReplacing(m_sPath, m_sDeliveredPath);
    if (!error) {
        return;
    }
    if (error == std::errc::file_exists) {
        // The roll is to end as the newest delivery; the older one would only be imported over.
        RemoveFile(m_sPath);
        LogMessage(ELogLevel::Warning,
                   "CsvLoader dropped an earlier delivery of file:" + m_sDeliveredPath +
                       " as a newer one came under its name");
        return;
    }
    // It stays claimed; the next start of the loader brings it back.
    LogMessage(ELogLevel::Error, "CsvLoader could not return file:" + m_sPath + " to " +
                                     m_sDeliveredPath + ": " + error.message());
}

void CClaimedFile::Remove() const {
    DeleteFileLogged(m_sPath, m_sDeliveredPath);
}

std::string CClaimedFile::ClaimFolder(const std::string& sFolder) {
    return sFolder + "/" + kClaimFolderName;
}

void CClaimedFile::RemoveEmptyClaimFolder(const std::string& sFolder) {
    // Fails harmlessly while a file is claimed, or when there is no such folder.
    ::rmdir(ClaimFolder(sFolder).c_str());
}
