/*
 * Moves a delivered file by rename from the drop folder into the claim folder, keeping its name,
 * and remembers which file arrived there. The caller can then test that it is still the file it
 * opened, and ends the claim with Return or Remove. ReturnLeftOver does the same as Return for
 * files an earlier run left claimed.
 */
#include "intake/ClaimedFile.h"

#include "database/FileDeletion.h"
#include "log/LogMessage.h"
#include "platform/FolderHandle.h"
#include "platform/OpenWriters.h"

#include <system_error>

// Takes over the open descriptor but keeps only pointers to the two folder handles, so both must
// outlive the object.
CClaimedFile::CClaimedFile(const CFolderHandle& drop, const CFolderHandle& claim, std::string sName,
                           CFileDescriptor file)
    : m_pDrop(&drop), m_pClaim(&claim), m_sName(std::move(sName)), m_file(std::move(file)) {
    if (const auto error = drop.Rename(m_sName, claim, m_sName, true)) {
        throw std::system_error(error, "rename " + DeliveredPath());
    }
    // Read after the rename, so it describes the file that was really moved; it stays empty if
    // nothing stands under the name by then.
    m_identity = IdentityAt(claim.Descriptor(), m_sName);
}

std::string CClaimedFile::DeliveredPath() const {
    return m_pDrop->PathOf(m_sName);
}

// The open descriptor, the claimed name and the identity kept at the claim must all agree on one
// regular file. Only a writer actually found counts against it; any other answer of
// FindOpenWriters does not.
bool CClaimedFile::IsUnchanged() const {
    // The name may have been given to another file between the open and the rename.
    return m_identity && m_identity->bRegular && IdentityOfOpenFile(m_file.Get()) == m_identity &&
           IdentityAt(m_pClaim->Descriptor(), m_sName) == m_identity &&
           FindOpenWriters(m_file.Get()) != EOpenWriters::Some;
}

bool CClaimedFile::IsGone() const {
    return !IdentityAt(m_pClaim->Descriptor(), m_sName);
}

void CClaimedFile::Return() const {
    Return(*m_pDrop, *m_pClaim, m_sName);
}

void CClaimedFile::Return(const CFolderHandle& drop, const CFolderHandle& claim,
                          const std::string& sName) {
    // Asks not to replace a file in the drop folder: one that stands there under this name came
    // after the claim, and is reported as file_exists.
    const std::error_code error = claim.Rename(sName, drop, sName, false);
    if (!error) {
        return;
    }
    if (error == std::errc::file_exists) {
        // The roll is to end as the newest delivery; the older one would only be imported over.
        claim.Remove(sName);
        LogMessage(ELogLevel::Warning,
                   "CsvLoader dropped an earlier delivery of file:" + drop.PathOf(sName) +
                       " as a newer one came under its name");
        return;
    }
    // It stays claimed; the next start of the loader brings it back.
    LogMessage(ELogLevel::Error, "CsvLoader could not return file:" + claim.PathOf(sName) + " to " +
                                     drop.PathOf(sName) + ": " + error.message());
}

// The deletion is reported under the path the file was delivered to, not its place in the claim
// folder.
void CClaimedFile::Remove() const {
    ReportDeletion(m_pClaim->Remove(m_sName), DeliveredPath());
}

void CClaimedFile::ReturnLeftOver(const CFolderHandle& drop, const CFolderHandle& claim) {
    std::vector<CFolderEntry> aEntry;
    try {
        // The whole list is read before the first file is moved, since each return changes the
        // folder.
        aEntry = claim.Entries();
    } catch (const std::system_error& e) {
        LogMessage(ELogLevel::Error,
                   std::string("CsvLoader could not bring back a claimed file: ") + e.what());
        return;
    }
    for (const auto& entry : aEntry) {
        LogMessage(ELogLevel::Warning, "CsvLoader found file:" + drop.PathOf(entry.sName) +
                                           " from an import that did not finish; it is imported "
                                           "again");
        // Return logs its own failures and goes on, so one file that cannot be moved does not hold
        // back the others.
        Return(drop, claim, entry.sName);
    }
}
