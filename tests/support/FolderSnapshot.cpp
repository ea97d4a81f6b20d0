/*
 * Records a folder tree as a map from relative path to a text of each entry's state, so two
 * snapshots compare equal whatever order the directories were listed in.
 */
#include "FolderSnapshot.h"

#include "TempFolder.h"

#include <chrono>

CFolderSnapshot SnapshotOf(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    CFolderSnapshot snapshot;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Takes kind and permissions from a symbolic link itself, not its target, so a link is not
        // read as a regular file below.
        const auto status = entry.symlink_status();
        std::string sState = std::to_string(static_cast<int>(status.type())) + " " +
                             std::to_string(static_cast<unsigned>(status.permissions())) + " " +
                             std::to_string(entry.last_write_time().time_since_epoch().count());
        if (status.type() == fs::file_type::regular) {
            sState += " " + ReadFile(entry.path().string());
        }
        snapshot[fs::relative(entry.path(), folder).string()] = sState;
    }
    return snapshot;
}
