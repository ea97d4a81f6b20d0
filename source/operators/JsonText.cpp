/*
 * Turns any bytes into JSON tokens or into valid UTF-8. Both text functions walk the input from
 * the front and ask one helper how long the character there is. A valid character is taken whole,
 * and where the helper answers 0 a single byte gives way to U+FFFD, so no input is rejected.
 */
#include "operators/JsonText.h"

#include <boost/format.hpp>

#include <algorithm>

namespace {

// The length of a valid UTF-8 sequence at the start of the text, or 0.
std::size_t Utf8SequenceLength(std::string_view sText) {
    // The text must not be empty. The cast matters because char may be signed, and bytes from 0x80
    // up would then compare as negative.
    const auto iLead = static_cast<unsigned char>(sText[0]);
    const std::size_t iLength = iLead < 0x80                    ? 1
                                : iLead >= 0xC2 && iLead < 0xE0 ? 2
                                : iLead >= 0xE0 && iLead < 0xF0 ? 3
                                : iLead >= 0xF0 && iLead < 0xF5 ? 4
                                                                : 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the reads of
    // sText[i] below in range.
    if (iLength == 0 || iLength > sText.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < iLength; ++i) {
        if ((static_cast<unsigned char>(sText[i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    if (iLength == 1) {
        return 1;
    }
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    const auto iSecond = static_cast<unsigned char>(sText[1]);
    if ((iLead == 0xE0 && iSecond < 0xA0) || (iLead == 0xED && iSecond >= 0xA0) ||
        (iLead == 0xF0 && iSecond < 0x90) || (iLead == 0xF4 && iSecond >= 0x90)) {
        return 0;
    }
    return iLength;
}

} // namespace

std::string JsonString(std::string_view sText) {
    std::string sJson = "\"";
    while (!sText.empty()) {
        const std::size_t iLength = Utf8SequenceLength(sText);
        const char c = sText[0];
        if (iLength == 0) {
            sJson += "\xEF\xBF\xBD";
            // Only one byte is dropped, so the next one is judged afresh: E2 82 41 gives U+FFFD
            // twice, then "A".
            sText.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            sJson += '\\';
            sJson += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            sJson += (boost::format("\\u%04x") % static_cast<int>(c)).str();
        } else {
            sJson.append(sText.substr(0, iLength));
        }
        sText.remove_prefix(iLength);
    }
    return sJson + "\"";
}

std::string JsonNumber(const std::optional<std::int64_t>& iValue) {
    return iValue ? std::to_string(*iValue) : "null";
}

std::string ValidUtf8(std::string_view sText) {
    std::string sValid;
    while (!sText.empty()) {
        const std::size_t iLength = Utf8SequenceLength(sText);
        sValid.append(iLength == 0 ? std::string_view("\xEF\xBF\xBD") : sText.substr(0, iLength));
        // A length of 0 still has to move on by one byte, or the loop would never end.
        sText.remove_prefix(std::max<std::size_t>(iLength, 1));
    }
    return sValid;
}
