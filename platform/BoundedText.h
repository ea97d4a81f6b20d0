#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text of any length kept within a fixed memory bound: its beginning, its end, and how many bytes
// and lines it had in all. For what a child process writes, which may run to megabytes.
class CBoundedText {
public:
    // Head and tail with the note between them fit in one line of the server's log (4 KB).
    static constexpr std::size_t kDefaultKept = 1536;

    explicit CBoundedText(std::size_t iHeadBytes = kDefaultKept,
                          std::size_t iTailBytes = kDefaultKept);

    void Append(std::string_view sText);

    bool Empty() const { return m_iBytes == 0; }
    std::uint64_t Bytes() const { return m_iBytes; }
    // Line feeds, plus one for a last line without one.
    std::uint64_t Lines() const;
    // True when nothing had to be left out.
    bool IsWhole() const { return m_iBytes == m_sHead.size() + m_sTail.size(); }

    // The whole text when it was kept whole; otherwise the beginning, a note of what was left out
    // and the end.
    std::string Text() const;

private:
    std::size_t m_iHeadBytes;
    std::size_t m_iTailBytes;
    std::string m_sHead;
    // The newest bytes after the head, oldest first; up to twice the tail's bound between cuts.
    std::string m_sTail;
    std::uint64_t m_iBytes = 0;
    std::uint64_t m_iLineFeeds = 0;
    char m_cLast = '\n';
};
