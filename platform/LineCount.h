#pragma once

#include <cstdint>

// The lines of the file open as iFd, a last line without its line break counted too; read from
// its start with pread, so the descriptor's offset stays where it was. Throws std::system_error
// when the file cannot be read.
std::int64_t CountLines(int iFd);
