#include "intake/RetryDelay.h"

#include <algorithm>

std::chrono::seconds RetryDelay(int iFailures) {
    constexpr std::chrono::seconds kFirst{2};
    constexpr std::chrono::seconds kLongest{60};
    // 2, 4, 8, 16, 32, then 60 seconds; the shift stops before it could overflow.
    const int iDoublings = std::clamp(iFailures - 1, 0, 6);
    return std::min(kFirst * (1 << iDoublings), kLongest);
}
