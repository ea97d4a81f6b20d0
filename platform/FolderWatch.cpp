#include "FolderWatch.h"

#include <cerrno>
#include <climits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// IN_MODIFY and IN_CLOSE_WRITE tell a file being written from a finished one; IN_DELETE and
// IN_MOVED_FROM let the watch forget a name. Events on files already unlinked are of no use.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_MOVED_FROM |
                                IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

CFolderWatch::Clock::time_point ModificationTime(const struct stat& status) {
    return CFolderWatch::Clock::time_point(
        std::chrono::duration_cast<CFolderWatch::Clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

} // namespace

CFolderWatch::CFolderWatch(std::string sFolder)
    : m_sFolder(std::move(sFolder)), m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!m_inotify.IsValid()) {
        throw std::system_error(errno, std::generic_category(), "inotify_init1 for " + m_sFolder);
    }
    if (::inotify_add_watch(m_inotify.Get(), m_sFolder.c_str(), kMask) < 0) {
        throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + m_sFolder);
    }
}

bool CFolderWatch::Poll() {
    bool bLook = std::exchange(m_bLookAgain, false);
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t iRead = ::read(m_inotify.Get(), buffer, sizeof buffer);
        if (iRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                return bLook;
            }
            throw std::system_error(errno, std::generic_category(),
                                    "read inotify events of " + m_sFolder);
        }
        for (ssize_t iOffset = 0; iOffset < iRead;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + iOffset);
            bLook = Take(*pEvent) || bLook;
            iOffset += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
}

bool CFolderWatch::Take(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing known about any file can be trusted any more.
        m_mapFileState.clear();
        m_lastMoveFrom.reset();
        return true;
    }
    // Events of the folder itself have no name; sub-folders are never read.
    if (event.len == 0 || (event.mask & IN_ISDIR)) {
        return false;
    }
    const std::string sName = event.name;
    if (event.mask & IN_MODIFY) {
        SetState(sName, EFileState::Writing);
    } else if (event.mask & IN_CLOSE_WRITE) {
        SetState(sName, EFileState::Complete);
        return true;
    } else if (event.mask & IN_MOVED_FROM) {
        m_lastMoveFrom = SMove{event.cookie, StateOf(sName)};
        SetState(sName, EFileState::Unknown);
    } else if (event.mask & IN_MOVED_TO) {
        const bool bRenamedInside = m_lastMoveFrom && m_lastMoveFrom->iCookie == event.cookie;
        SetState(sName, bRenamedInside ? m_lastMoveFrom->state : EFileState::Complete);
        return true;
    } else if (event.mask & IN_DELETE) {
        SetState(sName, EFileState::Unknown);
    }
    return false;
}

bool CFolderWatch::IsBeingWritten(const std::string& sName, Clock::time_point now) {
    switch (StateOf(sName)) {
    case EFileState::Writing:
        return true;
    case EFileState::Complete:
        return false;
    case EFileState::Unknown:
        break;
    }
    struct stat status {};
    if (::stat((m_sFolder + "/" + sName).c_str(), &status) != 0) {
        return false; // gone: nothing left to protect
    }
    // A time far in the future was set on purpose, not by a writer still at work.
    const auto modified = ModificationTime(status);
    if (modified <= now - kSettleTime || modified >= now + kSettleTime) {
        return false;
    }
    m_bLookAgain = true;
    return true;
}

CFolderWatch::EFileState CFolderWatch::StateOf(const std::string& sName) const {
    const auto it = m_mapFileState.find(sName);
    return it == m_mapFileState.end() ? EFileState::Unknown : it->second;
}

void CFolderWatch::SetState(const std::string& sName, EFileState state) {
    if (state == EFileState::Unknown) {
        m_mapFileState.erase(sName);
    } else {
        m_mapFileState[sName] = state;
    }
}
