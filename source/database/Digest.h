#pragma once

#include <cstdint>

// Folds iValue into a running 64-bit digest; the order of the values counts.
inline void MixDigest(std::uint64_t& iDigest, std::uint64_t iValue) {
    iDigest ^= iValue + 0x9e3779b97f4a7c15ULL + (iDigest << 6) + (iDigest >> 2);
}
