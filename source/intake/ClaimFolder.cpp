/*
 * Opens the claim folder below the drop folder, after making it if asked, and accepts it only when
 * it belongs to the server's user. Making and checking are separate steps, so a folder that was
 * already there is checked like a new one. Problem runs the same check without making anything and
 * turns the exceptions into text.
 */
#include "intake/ClaimFolder.h"

#include "platform/FileAccess.h"
#include "platform/FileKind.h"

#include <cerrno>

namespace {

std::string Refusal(const CFolderHandle& drop, const std::string& sWhat) {
    return "the claim folder " + drop.PathOf(CClaimFolder::kName) + " is " + sWhat +
           ", not a folder of the server's user `" + EffectiveUserName() +
           "`; no file is taken aside for its import through it, so none is imported: remove "
           "it, and the server makes its own";
}

CFolderHandle Open(const CFolderHandle& drop) {
    try {
        CFolderHandle folder(drop, CClaimFolder::kName);
        if (!folder.IsOwnedByThisUser()) {
            // The owner is looked up only for the message, which shows ? when it cannot be found.
            const auto access = WriteAccessOf(folder.Path());
            // This is no std::system_error, so the handler below does not catch it.
            throw CClaimFolderRefused(
                Refusal(drop, "a folder of user `" + (access ? access->sOwner : "?") + "`"));
        }
        return folder;
    } catch (const std::system_error& e) {
        // O_NOFOLLOW and O_DIRECTORY refuse what is no folder of its own: say what it is.
        const auto eKind = FileKindAt(drop.PathOf(CClaimFolder::kName), false);
        // If a folder stands there, or the kind cannot be told, the first error is the better
        // answer and goes on unchanged.
        if (eKind && *eKind != EFileKind::Folder) {
            throw CClaimFolderRefused(Refusal(drop, FileKindName(*eKind)));
        }
        // Keeps the error code, by which Problem tells a missing folder from one that cannot be
        // opened.
        throw;
    }
}

CFolderHandle MakeAndOpen(const CFolderHandle& drop, bool bMake) {
    if (bMake) {
        // Only the server's user may look in: a file taken aside is its own until it is returned.
        if (const auto error = drop.MakeFolder(CClaimFolder::kName, 0700);
            error && error != std::errc::file_exists) {
            throw std::system_error(error, "mkdir " + drop.PathOf(CClaimFolder::kName));
        }
    }
    // Ownership is tested on the opened folder, so a folder that stood there before the mkdir,
    // left by an earlier run or made by someone else, is judged here.
    return Open(drop);
}

} // namespace

CClaimFolder::CClaimFolder(const CFolderHandle& drop, bool bMake)
    : m_folder(MakeAndOpen(drop, bMake)) {}

std::optional<std::string> CClaimFolder::Problem(const CFolderHandle& drop) {
    try {
        const CClaimFolder claim(drop, false);
    } catch (const CClaimFolderRefused& e) {
        return e.what();
    } catch (const std::system_error& e) {
        // A missing folder is no problem, so it falls through to the empty result.
        if (e.code() != std::errc::no_such_file_or_directory) {
            return "the claim folder " + drop.PathOf(kName) +
                   " cannot be opened: " + e.code().message();
        }
    }
    return std::nullopt;
}

void CClaimFolder::RemoveIfEmpty(const CFolderHandle& drop) const {
    // Fails harmlessly while a file is claimed.
    drop.RemoveFolder(kName);
}
