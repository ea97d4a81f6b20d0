/*
 * Copies byte runs into the newest block one after another and opens another block when the next
 * run does not fit.
 */
#include "wall/ByteArena.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

} // namespace

const unsigned char* CByteArena::Store(const unsigned char* pBytes, std::size_t nBytes) {
    if (nBytes > m_nFree) {
        // What was left of the old block stays unused; a run above 1 MiB gets a block of its own
        // size.
        const std::size_t nBlock = std::max(nBytes, kBlockSize);
        m_apBlock.push_back(std::make_unique_for_overwrite<unsigned char[]>(nBlock));
        m_pFree = m_apBlock.back().get();
        m_nFree = nBlock;
    }
    unsigned char* pStored = m_pFree;
    if (nBytes > 0) {
        std::memcpy(pStored, pBytes, nBytes);
    }
    m_pFree += nBytes;
    m_nFree -= nBytes;
    return pStored;
}
