#pragma once

#include <string>

// Whether some process holds a file open for writing, as far as this process can tell.
enum class EOpenWriters { None, Some, Unknown };

// The file is the one open (for reading) as iFd. Asks the kernel first: a read lease is refused
// while any process holds the file open for writing (taking one needs the file's owner or
// CAP_LEASE; it is let go at once). Where no lease can be taken, looks through the open descriptors
// of every process in /proc, which needs the same user or privilege; a process whose descriptors
// cannot be seen makes the answer Unknown unless a writer was found elsewhere.
EOpenWriters FindOpenWriters(int iFd);

// Whether some process whose open files this process may see (its own user's, or all as root)
// holds the file open in any mode. Looks through /proc. For a file only its owner may open, that
// answers whether it is in use.
bool IsOpenInAVisibleProcess(const std::string& sPath);
