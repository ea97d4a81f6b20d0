#pragma once

#include "FileDescriptor.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct inotify_event;

// Watches one folder, not its sub-folders, for files that are ready to be read: closed after
// writing, or moved in. Poll never waits. The watch also knows which files are still being
// written, so that a reader can leave them alone until their writer is done. Owns the inotify
// descriptor; the watch ends with the object.
class CFolderWatch : boost::noncopyable {
public:
    using Clock = std::chrono::system_clock;

    // How recently a file the watch knows nothing about must have been modified to count as still
    // being written.
    static constexpr std::chrono::seconds kSettleTime{1};

    // Starts watching. Throws std::system_error whose code is the errno of the call that failed
    // (ENOENT for a missing folder, ENOTDIR for a file).
    explicit CFolderWatch(std::string sFolder);

    // Takes in every pending event without waiting. True when a file became ready, when events
    // were lost (the whole folder must be looked at again), or when IsBeingWritten asked for
    // another look. Throws std::system_error when the events cannot be read.
    bool Poll();

    // True when the entry sName of the folder should be left alone for now. A file written since
    // the watch started counts as being written until its writer closes it. A file the watch has
    // seen nothing of counts as being written when it was modified less than kSettleTime before
    // `now`; the next Poll then returns true, so that it is looked at again without a new event.
    bool IsBeingWritten(const std::string& sName, Clock::time_point now = Clock::now());

private:
    enum class EFileState { Unknown, Writing, Complete };

    struct SMove {
        std::uint32_t iCookie;
        EFileState state;
    };

    // Records what the event says about its file; true when it warrants a look at the folder.
    bool Take(const inotify_event& event);
    EFileState StateOf(const std::string& sName) const;
    void SetState(const std::string& sName, EFileState state);

    std::string m_sFolder;
    CFileDescriptor m_inotify;
    // Files seen since the watch started; every other entry is Unknown.
    std::map<std::string, EFileState> m_mapFileState;
    // The last file moved away, so that a rename inside the folder keeps the file's state.
    std::optional<SMove> m_lastMoveFrom;
    bool m_bLookAgain = false;
};
