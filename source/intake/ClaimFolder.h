#pragma once

#include "platform/FolderHandle.h"

#include <optional>
#include <stdexcept>
#include <string>

// Something other than the server's own claim folder stands under its name; what() is the line
// that names it.
class CClaimFolderRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder inside the drop folder where files are taken aside for their import. The server
// makes it (mode 0700) and moves files through it only while it is a real folder of the server's
// own user: a symbolic link, a file or another user's folder under its name could send the files
// elsewhere, or bring other files in, so nothing is moved then.
class CClaimFolder {
public:
    // Its name; listings of the drop folder pass over it.
    static constexpr const char* kName = ".korvelwall-importing";

    // Opens it through the drop folder's descriptor, making it when missing and bMake. Throws
    // CClaimFolderRefused, or std::system_error when it cannot be made or opened (ENOENT when it
    // is missing and not to be made).
    CClaimFolder(const CFolderHandle& drop, bool bMake);

    const CFolderHandle& Folder() const { return m_folder; }

    // What is wrong with what stands under its name, as CClaimFolderRefused says it; nothing also
    // when nothing is there.
    static std::optional<std::string> Problem(const CFolderHandle& drop);

    // Removes it once it is empty, so that the drop folder is left as it was delivered to.
    void RemoveIfEmpty(const CFolderHandle& drop) const;

private:
    CFolderHandle m_folder;
};
