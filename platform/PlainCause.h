#pragma once

#include <optional>
#include <string>
#include <system_error>

// What the server was doing when the system refused, as far as the cause depends on it: working
// in one of its folders, watching the drop folder, starting a thread or a process.
enum class ESystemUse {
    DatabaseFolder,
    DropFolder,
    ClaimFolder, // where a file is taken aside in the drop folder for its import
    TemporaryFolder,
    SnapshotFolder,
    DropFolderWatch,
    NewThread,
    NewProcess, // the sqlite3 shell
    Other,
};

// The cause of a refusal by the system in plain words, with what mends it or the setting that
// raises the limit it met: a read-only file system, a full folder or a used-up quota (named by the
// folder's role), the server's descriptor limit, the system's, the limits on inotify, the limit on
// processes and threads, the memory limit. Nothing when the system's own text tells all there is.
std::optional<std::string> PlainCause(const std::error_code& code, ESystemUse use);

// The failure's own text, then its plain cause when there is one: "open ...: Too many open
// files: the server has as many files open as ...".
std::string WithPlainCause(const std::system_error& e, ESystemUse use);

// The fewest descriptors the server works with: its own, its databases', the drop folder's and
// the shell's pipes, with room to spare.
constexpr unsigned long kFewestDescriptors = 64;

// Why the server cannot start under the descriptor limit it was given, or nothing when it can.
std::optional<std::string> DescriptorShortage();
