#pragma once

#include "platform/FileDescriptor.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct inotify_event;

// Watches one folder, not its sub-folders, for files that are ready to be read: moved in, or
// written in place and then left alone by their writer for kSettleTime. Poll never waits. Owns the
// inotify descriptor; the watch ends with the object, or earlier when the folder itself goes.
class CFolderWatch : boost::noncopyable {
public:
    using Clock = std::chrono::system_clock;

    // How long a file written in place must be left alone (closed, not written again) before it
    // counts as complete; a writer that appends in several opens gets its file taken whole.
    static constexpr std::chrono::seconds kSettleTime{1};

    // When a file of the folder may be read.
    struct SReadiness {
        bool bReady = false;
        // When not ready: when to look again without a new event. None while a writer is at work:
        // its close brings an event.
        std::optional<Clock::time_point> lookAgainAt;
        // When ready: when the file was last written in place, as far as is known; none for a
        // file moved in, which is complete, and for a modification time set in the future.
        std::optional<Clock::time_point> writtenAt;
    };

    // Starts watching. Throws std::system_error whose code is the errno of the call that failed
    // (ENOENT for a missing folder, ENOTDIR for a file).
    explicit CFolderWatch(std::string sFolder);

    // Takes in every pending event without waiting. True when the folder should be looked at: a
    // file was moved in, events were lost (the whole folder must be looked at again), or the time
    // of a look asked for with LookAgainAt has come. Throws std::system_error when the events
    // cannot be read.
    bool Poll(Clock::time_point now);

    // True once the folder itself went away (removed, moved, unmounted): nothing more is seen.
    bool IsLost() const { return m_bLost; }

    // Whether the entry sName, last modified at `modified`, may be read at `now`. A file the watch
    // has seen nothing of counts as written in place at its modification time.
    SReadiness Readiness(const std::string& sName, Clock::time_point modified,
                         Clock::time_point now) const;

    // The same for a file of a folder nobody watches: it counts as written in place at its
    // modification time.
    static SReadiness ReadinessByModificationTime(Clock::time_point modified,
                                                  Clock::time_point now);

    // A file's modification time as the watch takes it.
    static Clock::time_point ModificationTime(std::int64_t iModifiedNanoseconds);

    // Makes a Poll at or after `when` report a look; the earliest of several times counts.
    void LookAgainAt(Clock::time_point when);
    // The time of the look asked for, if any.
    std::optional<Clock::time_point> NextLook() const { return m_lookAt; }

    // Readable when events are pending.
    int Descriptor() const { return m_inotify.Get(); }

private:
    enum class EFileState { Unknown, Writing, Closed, Complete };

    struct SFile {
        EFileState state = EFileState::Unknown;
        Clock::time_point closedAt; // for Closed
    };

    struct SMove {
        std::uint32_t iCookie;
        SFile file;
    };

    // Records what the event says about its file; true when it warrants a look at the folder.
    bool Take(const inotify_event& event, Clock::time_point now);
    SFile FileOf(const std::string& sName) const;
    void SetFile(const std::string& sName, SFile file);

    std::string m_sFolder;
    CFileDescriptor m_inotify;
    // Files seen since the watch started; every other entry is Unknown.
    std::map<std::string, SFile> m_mapFile;
    // The last file moved away, so that a rename inside the folder keeps the file's state.
    std::optional<SMove> m_lastMoveFrom;
    std::optional<Clock::time_point> m_lookAt;
    bool m_bLost = false;
};
