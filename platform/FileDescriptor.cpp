#include "platform/FileDescriptor.h"

#include <unistd.h>

bool CFileDescriptor::Close() {
    if (m_iFd < 0) {
        return true;
    }
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    return ::close(std::exchange(m_iFd, -1)) == 0;
}
