#pragma once

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <memory>
#include <vector>

// Bytes kept in a few large blocks instead of one allocation each: a million short runs cost
// little more than their bytes. A stored run never moves until the arena goes.
class CByteArena : boost::noncopyable {
public:
    // Copies the bytes in and returns where they now stay.
    const unsigned char* Store(const unsigned char* pBytes, std::size_t nBytes);

private:
    std::vector<std::unique_ptr<unsigned char[]>> m_apBlock;
    unsigned char* m_pFree = nullptr;
    std::size_t m_nFree = 0;
};
