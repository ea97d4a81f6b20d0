/*
 * Keeps the start and the end of a text that arrives in pieces, and counts what passes between.
 * Append fills the head first and lets the remainder run through the tail buffer; Text joins the
 * two, with a note between them once bytes were dropped.
 */
#include "platform/BoundedText.h"

#include <boost/format.hpp>

#include <algorithm>

CBoundedText::CBoundedText(std::size_t iHeadBytes, std::size_t iTailBytes)
    : m_iHeadBytes(iHeadBytes), m_iTailBytes(iTailBytes) {}

void CBoundedText::Append(std::string_view sText) {
    if (sText.empty()) {
        return;
    }
    m_iBytes += sText.size();
    m_iLineFeeds += static_cast<std::uint64_t>(std::count(sText.begin(), sText.end(), '\n'));
    m_cLast = sText.back();

    const std::size_t iToHead = std::min(sText.size(), m_iHeadBytes - m_sHead.size());
    m_sHead.append(sText.substr(0, iToHead));
    sText.remove_prefix(iToHead);
    if (sText.size() >= m_iTailBytes) {
        m_sTail.assign(sText.substr(sText.size() - m_iTailBytes));
        return;
    }
    // Keeps the buffer from growing past twice the bound before it is cut back.
    m_sTail.append(sText);
    // With a bound of 4, a buffer of 7 bytes that takes 3 more reaches 10 and is cut to its last
    // 4. Cutting only past twice the bound spares moving the bytes on each small append.
    if (m_sTail.size() > 2 * m_iTailBytes) {
        m_sTail.erase(0, m_sTail.size() - m_iTailBytes);
    }
}

std::uint64_t CBoundedText::Lines() const {
    // m_cLast starts as a line feed, so an empty text has 0 lines; "a\nb" has 2.
    return m_iLineFeeds + (m_cLast != '\n' ? 1 : 0);
}

std::string CBoundedText::Text() const {
    if (IsWhole()) {
        return m_sHead + m_sTail;
    }
    // The buffer may hold more than the bound, but once something was dropped only the bound is
    // shown. With 30 bytes in all, a head of 4, a bound of 4 and 6 bytes buffered, 22 are reported
    // as left out.
    const std::size_t iTail = std::min(m_sTail.size(), m_iTailBytes);
    const std::uint64_t iLeftOut = m_iBytes - m_sHead.size() - iTail;
    return m_sHead +
           (boost::format(" [... %1% bytes left out of %2% bytes in %3% lines ...] ") % iLeftOut %
            m_iBytes % Lines())
               .str() +
           m_sTail.substr(m_sTail.size() - iTail);
}
