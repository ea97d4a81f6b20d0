/*
 * Quotes a text for the shell unless it consists only of listed harmless characters; an empty text
 * becomes '' so that it still counts as a word.
 */
#include "platform/ShellWord.h"

#include <algorithm>
#include <cctype>
#include <string_view>

std::string ShellWord(const std::string& sText) {
    const bool bPlain = !sText.empty() && std::all_of(sText.begin(), sText.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    if (bPlain) {
        return sText;
    }
    std::string sWord = "'";
    for (const char c : sText) {
        // Nothing can be escaped inside single quotes, so the quote is closed and reopened: it's
        // becomes 'it'\''s'.
        sWord += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sWord + "'";
}
