#pragma once

#include <chrono>

// How long to wait before the next try of something that failed iFailures times in a row: soon at
// first, then less often, at most once a minute.
std::chrono::seconds RetryDelay(int iFailures);
