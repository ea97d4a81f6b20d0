#include "platform/HotJournal.h"

#include "platform/FileDescriptor.h"

#include <boost/format.hpp>

#include <array>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The first bytes of every rollback journal's header.
constexpr std::array<unsigned char, 8> kJournalMagic{0xd9, 0xd5, 0x05, 0xf9,
                                                     0x20, 0xa1, 0x63, 0xd7};
// Where SQLite's reserved lock lies in the database file: the byte after the pending byte at
// 1 GiB. A process in a write transaction holds it.
constexpr long long kReservedByte = 0x40000001;

bool BeginsWithJournalHeader(const std::string& sJournalPath) {
    const CFileDescriptor journal(::open(sJournalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    std::array<unsigned char, kJournalMagic.size()> aHeader{};
    return journal.IsValid() &&
           ::pread(journal.Get(), aHeader.data(), aHeader.size(), 0) ==
               static_cast<ssize_t>(aHeader.size()) &&
           aHeader == kJournalMagic;
}

// Asked of /proc/locks rather than with F_GETLK: that needs a descriptor of the database, and
// closing it would end the locks of every connection this process has on the database.
bool IsReserved(const std::string& sDatabasePath) {
    struct stat status {};
    if (::stat(sDatabasePath.c_str(), &status) != 0) {
        return false;
    }
    // "1: POSIX  ADVISORY  WRITE 1234 fd:01:56789 1073741825 1073741825"
    const std::string sFile = (boost::format("%02x:%02x:%d") % major(status.st_dev) %
                               minor(status.st_dev) % status.st_ino)
                                  .str();
    std::ifstream locks("/proc/locks");
    for (std::string sLine; std::getline(locks, sLine);) {
        std::istringstream fields(sLine);
        std::string sId, sKind, sAdvisory, sAccess, sPid, sLockedFile, sStart, sEnd;
        fields >> sId >> sKind;
        if (sKind == "->") {
            // A process waiting for the lock after it: the line goes on with the lock's fields.
            fields >> sKind;
        }
        fields >> sAdvisory >> sAccess >> sPid >> sLockedFile >> sStart >> sEnd;
        if (sLockedFile != sFile || sAccess != "WRITE") {
            continue;
        }
        try {
            const long long iStart = std::stoll(sStart);
            if (iStart <= kReservedByte && (sEnd == "EOF" || std::stoll(sEnd) >= kReservedByte)) {
                return true;
            }
        } catch (const std::exception&) {
            // Not a line of the form above.
        }
    }
    return false;
}

} // namespace

std::string JournalPathOf(const std::string& sDatabasePath) {
    return sDatabasePath + "-journal";
}

bool HasHotJournal(const std::string& sDatabasePath) {
    return BeginsWithJournalHeader(JournalPathOf(sDatabasePath)) && !IsReserved(sDatabasePath);
}
