#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileIdentity.h"

#include <string>

class CFolderHandle;

// A file of the drop folder taken aside for its import: renamed into the claim folder (see
// CClaimFolder), which listings of the drop folder pass over. A delivery under the same name
// meanwhile is a new file that this one cannot be confused with, and a file written in place
// cannot be changed unseen: its identity is taken as it is claimed. Holds the descriptor the file
// was opened and checked through; the import reads the file through it, and every move goes
// through the folders' descriptors.
//
// The folders must outlive the object. Moves only. A claimed file is either removed after its
// import or returned under its name.
class CClaimedFile {
public:
    // Renames sName of the drop folder into the claim folder (replacing a file an earlier import
    // left there under the name: this delivery is newer). file is the descriptor the delivered
    // file was opened through. Throws std::system_error when the rename fails.
    CClaimedFile(const CFolderHandle& drop, const CFolderHandle& claim, std::string sName,
                 CFileDescriptor file);

    CClaimedFile(CClaimedFile&&) = default;
    CClaimedFile& operator=(CClaimedFile&&) = default;

    // Where the file was delivered; what the log calls it.
    std::string DeliveredPath() const;
    // The file itself, to read.
    int Descriptor() const { return m_file.Get(); }

    // True while what lies in the claim folder under its name is the regular file that was opened
    // and claimed, unchanged, and no process holds it open for writing as far as the server can
    // see. A link, pipe or another file put in its place is not.
    bool IsUnchanged() const;

    // True when nothing lies in the claim folder under its name any more: someone removed it.
    bool IsGone() const;

    // Puts the file back under the name it was delivered under. When a newer delivery has taken
    // the name meanwhile, that one stays and this one is deleted; each case logs one line.
    void Return() const;

    // Deletes the file, logging the outcome under the path it was delivered under.
    void Remove() const;

    // Puts back every entry an import that did not finish left in the claim folder, logging each.
    static void ReturnLeftOver(const CFolderHandle& drop, const CFolderHandle& claim);

private:
    static void Return(const CFolderHandle& drop, const CFolderHandle& claim,
                       const std::string& sName);

    const CFolderHandle* m_pDrop;
    const CFolderHandle* m_pClaim;
    std::string m_sName;
    CFileDescriptor m_file;
    // Of what lay in the claim folder right after the rename; unknown when it was gone.
    std::optional<CFileIdentity> m_identity;
};
