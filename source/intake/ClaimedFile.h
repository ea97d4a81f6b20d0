#pragma once

#include "platform/FileIdentity.h"

#include <string>

// A file of the drop folder taken aside for its import: renamed into the folder's claim folder,
// which listings of the drop folder pass over. A delivery under the same name meanwhile is a new
// file that this one cannot be confused with, and a file written in place cannot be changed
// unseen: its identity is taken as it is claimed.
//
// Moves only. A claimed file is either removed after its import or returned under its name.
class CClaimedFile {
public:
    // The claim folder's name inside the drop folder.
    static constexpr const char* kClaimFolderName = ".korvelwall-importing";

    // Renames sName of the drop folder sFolder into the claim folder, which is made when missing.
    // Throws std::system_error when that fails or sName is not a plain file.
    CClaimedFile(const std::string& sFolder, const std::string& sName);

    // A file that lies in the claim folder already, left there by an import that did not finish.
    static CClaimedFile Adopt(const std::string& sFolder, const std::string& sName);

    CClaimedFile(CClaimedFile&&) = default;
    CClaimedFile& operator=(CClaimedFile&&) = default;

    // Where the file was delivered; what the log calls it.
    const std::string& DeliveredPath() const { return m_sDeliveredPath; }
    // Where it lies while claimed.
    const std::string& Path() const { return m_sPath; }

    // True while it is the file that was claimed, unchanged, and no process holds it open for
    // writing as far as the server can see.
    bool IsUnchanged() const;

    // Puts the file back under the name it was delivered under. When a newer delivery has taken
    // the name meanwhile, that one stays and this one is deleted; each case logs one line.
    void Return() const;

    // Deletes the file, logging the outcome under the path it was delivered under.
    void Remove() const;

    static std::string ClaimFolder(const std::string& sFolder);
    // Leaves the drop folder as it was delivered to, once no file is claimed.
    static void RemoveEmptyClaimFolder(const std::string& sFolder);

private:
    CClaimedFile(std::string sDeliveredPath, std::string sPath, CFileIdentity identity);

    std::string m_sDeliveredPath;
    std::string m_sPath;
    CFileIdentity m_identity;
};
