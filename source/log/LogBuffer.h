#pragma once

#include "log/LogMessage.h"

#include <boost/circular_buffer.hpp>
#include <boost/noncopyable.hpp>

#include <cstdint>
#include <ctime>
#include <string>

// A line of the log view, with the level of its message.
struct CLogLine {
    std::string sText; // "[n] [hh:mm:ss] : message\n"
    ELogLevel eLevel;
};

// The lines of the log view: each message numbered and stamped with the local time of day, the
// newest 1000 kept. The numbering runs on for the whole life of the buffer; Clear does not reset
// it.
class CLogBuffer : boost::noncopyable {
public:
    static constexpr std::size_t kCapacity = 1000;

    CLogBuffer();

    // Formats the message as "[n] [hh:mm:ss] : message\n" with the current local time, stores
    // it with its level (dropping the oldest line when full) and returns the stored text.
    const std::string& AddLine(const std::string& sMessage, ELogLevel eLevel = ELogLevel::Info);
    const std::string& AddLine(const std::string& sMessage, const std::tm& tmLocal,
                               ELogLevel eLevel = ELogLevel::Info);

    void Clear();

    // All stored lines' texts, oldest first, each with its line feed.
    std::string FullText() const;
    const boost::circular_buffer<CLogLine>& Lines() const { return m_logLines; }

private:
    boost::circular_buffer<CLogLine> m_logLines;
    // 64 bits: a server that runs for years never overflows it.
    std::int64_t m_iLogLineCounter = 0;
};
