#pragma once

#include <functional>
#include <string>

// Waits, on the kernel's word that the file was written or replaced, until the file's content
// satisfies bDone, and returns that content. Throws std::runtime_error with the last content
// when iTimeoutMilliseconds pass without such content: a bound for a broken server, not a measure
// of anything.
std::string WaitForFileContent(const std::string& sPath,
                               const std::function<bool(const std::string&)>& bDone,
                               int iTimeoutMilliseconds = 60000);
