/*
 * Waits for a file's content by watching its folder with inotify. Each round reads the file, tests
 * the content, sleeps in poll until an event or the deadline, and empties the event queue before
 * reading again.
 */
#include "FileChange.h"

#include "TempFolder.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

class CInotify {
public:
    // Non-blocking, so that Drain ends once the queue is empty instead of waiting for the next
    // event.
    CInotify() : m_iFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (m_iFd < 0) {
            throw std::runtime_error("inotify_init1 failed");
        }
    }
    ~CInotify() { ::close(m_iFd); }
    CInotify(const CInotify&) = delete;
    CInotify& operator=(const CInotify&) = delete;

    int Fd() const { return m_iFd; }

    void Drain() const {
        char buffer[4096];
        while (::read(m_iFd, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int m_iFd;
};

// A file that does not exist yet counts as empty, so bDone must accept an empty text only if
// absence will do.
std::string ContentOf(const std::string& sPath) {
    std::error_code error;
    return std::filesystem::exists(sPath, error) ? ReadFile(sPath) : std::string();
}

} // namespace

std::string WaitForFileContent(const std::string& sPath,
                               const std::function<bool(const std::string&)>& bDone,
                               int iTimeoutMilliseconds) {
    const CInotify inotify;
    // The folder's events: the server replaces the file by a rename.
    const std::string sFolder = std::filesystem::path(sPath).parent_path().string();
    // The watch must be in place before the first read; a change between the two would otherwise
    // go unnoticed until the timeout.
    if (::inotify_add_watch(inotify.Fd(), sFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        throw std::runtime_error("cannot watch " + sFolder);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMilliseconds);
    for (;;) {
        std::string sContent = ContentOf(sPath);
        if (bDone(sContent)) {
            return sContent;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{inotify.Fd(), POLLIN, 0};
        // A negative timeout would make poll wait forever, so a passed deadline counts as no
        // event.
        const int iReady = left.count() <= 0 ? 0 : ::poll(&wait, 1, static_cast<int>(left.count()));
        if (iReady == 0) {
            throw std::runtime_error("no change of " + sPath + " came; it holds:\n" + sContent);
        }
        if (iReady < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        // Events of other files in the folder and interrupted polls also get here; they only cost
        // another read, with the deadline unchanged.
        inotify.Drain();
    }
}
