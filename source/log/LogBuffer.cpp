/*
 * Formats and numbers messages into a ring of fixed capacity, where a new line overwrites the
 * oldest once it is full.
 */
#include "log/LogBuffer.h"

#include <boost/format.hpp>

CLogBuffer::CLogBuffer() : m_logLines(kCapacity) {}

const std::string& CLogBuffer::AddLine(const std::string& sMessage, ELogLevel eLevel) {
    const std::time_t tNow = std::time(nullptr);
    std::tm tmLocal{};
    // The reentrant form fills a local structure instead of one shared between threads.
    localtime_r(&tNow, &tmLocal);
    return AddLine(sMessage, tmLocal, eLevel);
}

const std::string& CLogBuffer::AddLine(const std::string& sMessage, const std::tm& tmLocal,
                                       ELogLevel eLevel) {
    m_logLines.push_back(
        {boost::str(boost::format("[%i] [%02i:%02i:%02i] : %s\n") % m_iLogLineCounter %
                    tmLocal.tm_hour % tmLocal.tm_min % tmLocal.tm_sec % sMessage),
         eLevel});
    ++m_iLogLineCounter;
    // The reference points into the ring, so it holds only until that line is overwritten or
    // cleared; copy the text to keep it.
    return m_logLines.back().sText;
}

void CLogBuffer::Clear() {
    m_logLines.clear();
}

std::string CLogBuffer::FullText() const {
    std::string sFullText;
    for (const auto& line : m_logLines) {
        sFullText += line.sText;
    }
    return sFullText;
}
