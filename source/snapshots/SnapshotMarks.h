#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CSnapshotFolder;

// What the server remembers about the snapshots of one roll database, in a small file of their
// folder, so that a restart remembers it too:
// - the newest snapshot and the identity the database had when it was taken (IdentityText), so
//   that a database that has not changed since is not copied again, and retries of a failing file
//   never rotate the useful snapshots out; and whether the log said so already;
// - the snapshots held back from the rotation: each was the newest before an import that dropped
//   poppies or most of the names, and so holds the way back. It stays until a later import has
//   succeeded on top of it and the number of snapshots kept have been taken since, so that a good
//   roll imported again (which brings back the names, not the poppies) does not let it go.
// Values only; Read and Write touch the file.
class CSnapshotMarks {
public:
    static constexpr const char* kFileName = ".korvelwall-marks";

    struct SNewest {
        std::string sName;
        std::string sIdentity;
        bool bUnchangedTold = false;

        bool operator==(const SNewest&) const = default;
    };

    bool operator==(const CSnapshotMarks&) const = default;

    // What the folder's file says; nothing for a file that is missing or unreadable, and a line
    // it does not understand is passed over.
    static CSnapshotMarks Read(const CSnapshotFolder& folder);
    // Replaces the folder's file in one step. Throws std::system_error.
    void Write(const CSnapshotFolder& folder) const;

    const std::optional<SNewest>& Newest() const { return m_newest; }
    void SetNewest(std::string sName, std::string sIdentity);
    void SetUnchangedTold();

    // A later import into the database succeeded, when sNewest was the newest snapshot: every
    // snapshot held so far without one on top has it now.
    void ImportSucceeded(const std::string& sNewest);
    // Holds the snapshot back from the rotation, as one with no later import on top yet.
    void Hold(const std::string& sName);

    // Of the snapshots asName (oldest first), those the rotation must keep beyond the newest
    // nKept. Forgets the held snapshots that are not among them any more.
    std::set<std::string> KeptBeyond(const std::vector<std::string>& asName, std::size_t nKept);

private:
    struct SHeld {
        std::string sName;
        // The newest snapshot when a later import succeeded; empty while none has.
        std::string sNewestAtLaterImport;

        bool operator==(const SHeld&) const = default;
    };

    std::optional<SNewest> m_newest;
    std::vector<SHeld> m_aHeld;
};
