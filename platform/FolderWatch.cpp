#include "platform/FolderWatch.h"

#include <cerrno>
#include <climits>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace {

// IN_MODIFY and IN_CLOSE_WRITE tell a file being written from a finished one; IN_DELETE and
// IN_MOVED_FROM let the watch forget a name; the self events tell that the folder went away.
// Events on files already unlinked are of no use.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_MOVED_FROM |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_EXCL_UNLINK;

// The watch on the folder is gone with the folder or its file system.
constexpr std::uint32_t kFolderGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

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

bool CFolderWatch::Poll(Clock::time_point now) {
    bool bLook = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t iRead = ::read(m_inotify.Get(), buffer, sizeof buffer);
        if (iRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                break;
            }
            throw std::system_error(errno, std::generic_category(),
                                    "read inotify events of " + m_sFolder);
        }
        for (ssize_t iOffset = 0; iOffset < iRead;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + iOffset);
            bLook = Take(*pEvent, now) || bLook;
            iOffset += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    if (m_lookAt && *m_lookAt <= now) {
        m_lookAt.reset();
        bLook = true;
    }
    return bLook;
}

bool CFolderWatch::Take(const inotify_event& event, Clock::time_point now) {
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing known about any file can be trusted any more.
        m_mapFile.clear();
        m_lastMoveFrom.reset();
        return true;
    }
    if (event.mask & kFolderGone) {
        m_bLost = true;
        return false;
    }
    // Events of the folder itself have no name; sub-folders are never read.
    if (event.len == 0 || (event.mask & IN_ISDIR)) {
        return false;
    }
    const std::string sName = event.name;
    if (event.mask & IN_MODIFY) {
        SetFile(sName, {EFileState::Writing, {}});
    } else if (event.mask & IN_CLOSE_WRITE) {
        // Complete only if its writer stays away; the look waits for that.
        SetFile(sName, {EFileState::Closed, now});
        LookAgainAt(now + kSettleTime);
    } else if (event.mask & IN_MOVED_FROM) {
        m_lastMoveFrom = SMove{event.cookie, FileOf(sName)};
        SetFile(sName, {});
    } else if (event.mask & IN_MOVED_TO) {
        const bool bRenamedInside = m_lastMoveFrom && m_lastMoveFrom->iCookie == event.cookie;
        SetFile(sName, bRenamedInside ? m_lastMoveFrom->file : SFile{EFileState::Complete, {}});
        return true;
    } else if (event.mask & IN_DELETE) {
        SetFile(sName, {});
    }
    return false;
}

CFolderWatch::SReadiness CFolderWatch::Readiness(const std::string& sName,
                                                 Clock::time_point modified,
                                                 Clock::time_point now) const {
    const SFile file = FileOf(sName);
    switch (file.state) {
    case EFileState::Writing:
        return {};
    case EFileState::Complete:
        return {true, {}, {}};
    case EFileState::Closed:
        if (file.closedAt + kSettleTime <= now) {
            return {true, {}, file.closedAt};
        }
        return {false, file.closedAt + kSettleTime, {}};
    case EFileState::Unknown:
        break;
    }
    return ReadinessByModificationTime(modified, now);
}

CFolderWatch::SReadiness CFolderWatch::ReadinessByModificationTime(Clock::time_point modified,
                                                                   Clock::time_point now) {
    // A time far in the future was set on purpose, not by a writer still at work.
    if (modified >= now + kSettleTime) {
        return {true, {}, {}};
    }
    if (modified + kSettleTime <= now) {
        return {true, {}, modified};
    }
    return {false, modified + kSettleTime, {}};
}

CFolderWatch::Clock::time_point CFolderWatch::ModificationTime(std::int64_t iModifiedNanoseconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(iModifiedNanoseconds)));
}

void CFolderWatch::LookAgainAt(Clock::time_point when) {
    if (!m_lookAt || when < *m_lookAt) {
        m_lookAt = when;
    }
}

CFolderWatch::SFile CFolderWatch::FileOf(const std::string& sName) const {
    const auto it = m_mapFile.find(sName);
    return it == m_mapFile.end() ? SFile{} : it->second;
}

void CFolderWatch::SetFile(const std::string& sName, SFile file) {
    if (file.state == EFileState::Unknown) {
        m_mapFile.erase(sName);
    } else {
        m_mapFile[sName] = file;
    }
}
