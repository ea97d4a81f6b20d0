#pragma once

#include <optional>
#include <string>
#include <system_error>

// What the server was doing when the system refused, as far as the cause depends on it.
enum class ESystemUse {
    NewThread, // starting a thread of its own
    Other,
};

// The cause of a refusal by the system in plain words, with the setting that raises the limit it
// met: the server's descriptor limit, the system's, the limit on processes and threads, the memory
// limit. Nothing when the system's own text tells all there is.
std::optional<std::string> PlainCause(const std::error_code& code, ESystemUse use);

// The fewest descriptors the server works with: its own, its databases', the drop folder's and
// the shell's pipes, with room to spare.
constexpr unsigned long kFewestDescriptors = 64;

// Why the server cannot start under the descriptor limit it was given, or nothing when it can.
std::optional<std::string> DescriptorShortage();
