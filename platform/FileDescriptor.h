#pragma once

#include <utility>

// Owns one file descriptor and closes it once. Wrap a descriptor on the line it is born.
class CFileDescriptor {
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int iFd) : m_iFd(iFd) {}
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_iFd(std::exchange(other.m_iFd, -1)) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            m_iFd = std::exchange(other.m_iFd, -1);
        }
        return *this;
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    ~CFileDescriptor() { Close(); }

    int Get() const { return m_iFd; }
    bool IsValid() const { return m_iFd >= 0; }
    // Closes now; true when there was nothing to close or close succeeded.
    bool Close();

private:
    int m_iFd = -1;
};
