// Any text as a settings file, read and written a key at a time.
//
// The input's first three lines are the section, the key and the value; the rest is the file.
// Beyond not crashing: a value read is a piece of the file, and for names and a value that the
// file's syntax can hold, a written value reads back and writing it again changes nothing.
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view NextLine(std::string_view& sInput) {
    const auto iEnd = sInput.find('\n');
    const auto sLine = sInput.substr(0, iEnd);
    sInput.remove_prefix(iEnd == std::string_view::npos ? sInput.size() : iEnd + 1);
    return sLine;
}

bool HasOuterBlank(std::string_view s) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (isBlank(s.front()) || isBlank(s.back()));
}

// Text that stands on one line as it is, neither trimmed nor taken apart when read back.
bool IsPlain(std::string_view s) {
    return s.find_first_of("\r\n") == std::string_view::npos && !HasOuterBlank(s);
}

bool IsPlainSection(std::string_view s) {
    return IsPlain(s) && s.find(']') == std::string_view::npos;
}

bool IsPlainKey(std::string_view s) {
    return IsPlain(s) && s.find('=') == std::string_view::npos &&
           (s.empty() || (s.front() != ';' && s.front() != '['));
}

bool IsPlainValue(std::string_view s) {
    const bool bQuoted =
        s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
    return IsPlain(s) && !bQuoted;
}

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    std::string_view sInput(reinterpret_cast<const char*>(pData), iSize);
    const auto sSection = NextLine(sInput);
    const auto sKey = NextLine(sInput);
    const auto sValue = NextLine(sInput);
    const auto sText = sInput;

    if (const auto sFound = ini::FindValue(sText, sSection, sKey)) {
        Check(sText.find(*sFound) != std::string_view::npos);
    }
    const auto sWritten = ini::WithValue(sText, sSection, sKey, sValue);
    if (IsPlainSection(sSection) && IsPlainKey(sKey) && IsPlainValue(sValue)) {
        Check(ini::FindValue(sWritten, sSection, sKey) == sValue);
        Check(ini::WithValue(sWritten, sSection, sKey, sValue) == sWritten);
    }
    return 0;
}
