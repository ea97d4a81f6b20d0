#pragma once

#include <boost/circular_buffer.hpp>
#include <boost/noncopyable.hpp>

#include <cstdint>
#include <ctime>
#include <string>

// The lines of the log view: each message numbered and stamped with the local time of day, the
// newest 1000 kept. The numbering runs on for the whole life of the buffer; Clear does not reset
// it.
class CLogBuffer : boost::noncopyable {
public:
    static constexpr std::size_t kCapacity = 1000;

    CLogBuffer();

    // Formats the message as "[n] [hh:mm:ss] : message\n" with the current local time, stores
    // it (dropping the oldest line when full) and returns the stored line.
    const std::string& AddLine(const std::string& sMessage);
    const std::string& AddLine(const std::string& sMessage, const std::tm& tmLocal);

    void Clear();

    // All stored lines, oldest first, each with its line feed.
    std::string FullText() const;
    const boost::circular_buffer<std::string>& Lines() const { return m_logLines; }

private:
    boost::circular_buffer<std::string> m_logLines;
    // 64 bits: a server that runs for years never overflows it.
    std::int64_t m_iLogLineCounter = 0;
};
