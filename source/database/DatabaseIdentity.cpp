/*
 * Takes a cheap fingerprint of a database from its file, its write-ahead log and its header,
 * without SQLite, and writes it as text that can be compared later.
 */
#include "database/DatabaseIdentity.h"

#include <boost/format.hpp>

#include <array>
#include <fstream>

CDatabaseIdentity DatabaseIdentityOf(const std::string& sDatabasePath) {
    CDatabaseIdentity identity{IdentityOf(sDatabasePath), IdentityOf(sDatabasePath + "-wal"),
                               std::nullopt};
    // Bytes 24 to 27 of the header, big-endian.
    std::array<unsigned char, 28> header{};
    std::ifstream file(sDatabasePath, std::ios::binary);
    // The read succeeds only with all 28 bytes, so a missing, empty or shorter file leaves the
    // counter unset.
    if (file.read(reinterpret_cast<char*>(header.data()), header.size())) {
        // Header bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258.
        identity.iChangeCounter = std::uint32_t{header[24]} << 24 |
                                  std::uint32_t{header[25]} << 16 | std::uint32_t{header[26]} << 8 |
                                  std::uint32_t{header[27]};
    }
    return identity;
}

namespace {

// A missing file becomes "-", which no present file yields, as those have five fields.
std::string FileText(const std::optional<CFileIdentity>& file) {
    if (!file) {
        return "-";
    }
    return (boost::format("%1%:%2%:%3%:%4%:%5%") % file->iDevice % file->iInode % file->iSize %
            file->iModifiedNanoseconds % int(file->bRegular))
        .str();
}

} // namespace

std::string IdentityText(const CDatabaseIdentity& identity) {
    return FileText(identity.database) + "/" + FileText(identity.log) + "/" +
           (identity.iChangeCounter ? std::to_string(*identity.iChangeCounter) : "-");
}
