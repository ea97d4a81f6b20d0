/*
 * Escapes control characters in a single walk over the bytes, leaving UTF-8 sequences intact.
 */
#include "log/ControlCharacters.h"

#include <boost/format.hpp>

std::string EscapeControlCharacters(std::string_view sText) {
    std::string sEscaped;
    sEscaped.reserve(sText.size());
    for (const char c : sText) {
        const auto iByte = static_cast<unsigned char>(c);
        if (c == '\n') {
            sEscaped += "\\n";
        } else if (c == '\r') {
            sEscaped += "\\r";
        } else if (c == '\t') {
            sEscaped += "\\t";
        } else if (iByte < 0x20 || iByte == 0x7f) {
            // Always three digits, so a digit that follows in the text stays separate: byte 0x01
            // before "7" becomes "\0017".
            sEscaped += (boost::format("\\%03o") % static_cast<unsigned>(iByte)).str();
        } else {
            sEscaped += c;
        }
    }
    return sEscaped;
}
