/*
 * Lets tests see file permissions take effect even when they run as root, by starting child
 * processes as the user nobody. For any other user the process is left as it is.
 * RunWithoutPrivileges has to come before the process is started, since the change happens in the
 * child.
 */
#include "UnprivilegedUser.h"

#include "platform/FileAccess.h"

#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

bool IsRoot() {
    return ::geteuid() == 0;
}

} // namespace

void RunWithoutPrivileges(QProcess& process) {
    if (!IsRoot()) {
        return;
    }
    const passwd* pNobody = ::getpwnam("nobody");
    if (pNobody == nullptr) {
        throw std::runtime_error("this system has no user nobody");
    }
    // The ids are copied because a later getpwnam call may overwrite the entry. The user goes
    // last: once it is given up, the child may no longer change its groups.
    process.setChildProcessModifier([iUser = pNobody->pw_uid, iGroup = pNobody->pw_gid] {
        // Between fork and exec: the child gives up its groups, then its user, or it ends.
        if (::setgroups(0, nullptr) != 0 || ::setgid(iGroup) != 0 || ::setuid(iUser) != 0) {
            ::_exit(127);
        }
    });
}

std::string UnprivilegedUserName() {
    return IsRoot() ? "nobody" : EffectiveUserName();
}

void OpenToEveryone(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // The iterator below does not yield the folder itself.
    fs::permissions(folder, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        fs::permissions(entry.path(), fs::perms::all);
    }
}
