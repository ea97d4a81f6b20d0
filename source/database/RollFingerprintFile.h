#pragma once

#include "database/RollChanges.h"
#include "database/StagingFile.h"

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A roll's fingerprint (see CRollFingerprint) kept in a scratch file instead of memory, in id
// order, so that the changes to it can be counted beside the wall's sort, which needs the memory,
// and in stretches of the new roll side by side.
class CRollFingerprintFile : boost::noncopyable {
public:
    // Writes the fingerprint to a new file in the temporary folder. Throws CTempFileError.
    explicit CRollFingerprintFile(const CRollFingerprint& fingerprint);

    // The fingerprint as written. Throws std::system_error.
    CRollFingerprint Load() const;

    // What the committed nominal roll of the database file sPath holds against the roll as read,
    // counted in up to nCounters stretches of its rows side by side, each on a connection of its
    // own; nobody may change the roll meanwhile. The poppies dropped are left at 0. Nothing when
    // an id of the roll is not an integer or not above the id of the row before it: a count in
    // memory (Load, then ChangesTo) tells those. Throws sqlite_error and std::system_error.
    std::optional<CRollChanges> CountChangesTo(const std::string& sPath, unsigned nCounters) const;

private:
    CStagingFile m_file;
    std::size_t m_nPeople = 0;
    std::int64_t m_nOtherIds = 0;
};
