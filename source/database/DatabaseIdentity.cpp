#include "database/DatabaseIdentity.h"

#include <array>
#include <fstream>

CDatabaseIdentity DatabaseIdentityOf(const std::string& sDatabasePath) {
    CDatabaseIdentity identity{IdentityOf(sDatabasePath), IdentityOf(sDatabasePath + "-wal"),
                               std::nullopt};
    // Bytes 24 to 27 of the header, big-endian.
    std::array<unsigned char, 28> header{};
    std::ifstream file(sDatabasePath, std::ios::binary);
    if (file.read(reinterpret_cast<char*>(header.data()), header.size())) {
        identity.iChangeCounter = std::uint32_t{header[24]} << 24 |
                                  std::uint32_t{header[25]} << 16 | std::uint32_t{header[26]} << 8 |
                                  std::uint32_t{header[27]};
    }
    return identity;
}
