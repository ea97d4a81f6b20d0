/*
 * Counts line feeds in blocks of 64 KB, moving its own offset on by what each pread returned, so a
 * short read skips nothing.
 */
#include "platform/LineCount.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

std::int64_t CountLines(int iFd) {
    std::array<char, 1 << 16> buffer{};
    std::int64_t nLines = 0;
    off_t iOffset = 0;
    // Starting from a line feed makes an empty file 0 lines; "a\nb" ends in b and gives 1 + 1 = 2.
    char cLast = '\n';
    for (;;) {
        const ssize_t nRead = ::pread(iFd, buffer.data(), buffer.size(), iOffset);
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (nRead == 0) {
            break;
        }
        nLines += std::count(buffer.begin(), buffer.begin() + nRead, '\n');
        cLast = buffer[static_cast<std::size_t>(nRead) - 1];
        iOffset += nRead;
    }
    return nLines + (cLast == '\n' ? 0 : 1);
}
