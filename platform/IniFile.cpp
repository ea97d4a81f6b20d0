#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

struct Line {
    std::string_view content; // without its line end
    std::string_view lineEnd; // "\n", "\r\n" or empty for a last line without one
};

std::vector<Line> SplitLines(std::string_view sText) {
    std::vector<Line> lines;
    while (!sText.empty()) {
        const auto iEnd = sText.find('\n');
        if (iEnd == std::string_view::npos) {
            lines.push_back({sText, {}});
            break;
        }
        const bool bCrLf = iEnd > 0 && sText[iEnd - 1] == '\r';
        const auto iContentEnd = bCrLf ? iEnd - 1 : iEnd;
        lines.push_back(
            {sText.substr(0, iContentEnd), sText.substr(iContentEnd, iEnd + 1 - iContentEnd)});
        sText.remove_prefix(iEnd + 1);
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    const auto iFirst = s.find_first_not_of(" \t");
    if (iFirst == std::string_view::npos) {
        return {};
    }
    return s.substr(iFirst, s.find_last_not_of(" \t") - iFirst + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Unquoted(std::string_view sValue) {
    if (sValue.size() >= 2 && (sValue.front() == '"' || sValue.front() == '\'') &&
        sValue.back() == sValue.front()) {
        return sValue.substr(1, sValue.size() - 2);
    }
    return sValue;
}

// The section name when the line is a section header.
std::optional<std::string_view> SectionName(std::string_view sContent) {
    const auto sTrimmed = Trim(sContent);
    if (sTrimmed.empty() || sTrimmed.front() != '[') {
        return std::nullopt;
    }
    const auto sInner = sTrimmed.substr(1);
    return Trim(sInner.substr(0, sInner.find(']')));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> KeyValueOf(std::string_view sContent) {
    const auto sTrimmed = Trim(sContent);
    if (sTrimmed.empty() || sTrimmed.front() == ';') {
        return std::nullopt;
    }
    const auto iEquals = sTrimmed.find('=');
    if (iEquals == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{Trim(sTrimmed.substr(0, iEquals)),
                    Unquoted(Trim(sTrimmed.substr(iEquals + 1)))};
}

// Where a section and a key stand in the lines of a file.
struct Location {
    std::optional<std::size_t> section; // index of the section header
    std::size_t lastLineOfSection = 0;  // last non-blank line of the section
    std::optional<std::size_t> key;     // index of the key's line
};

Location Locate(const std::vector<Line>& lines, std::string_view sSection, std::string_view sKey) {
    Location location;
    bool bInSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto sName = SectionName(lines[i].content)) {
            if (location.section) {
                break; // only the first matching section counts
            }
            bInSection = EqualNoCase(*sName, sSection);
            if (bInSection) {
                location.section = i;
                location.lastLineOfSection = i;
            }
            continue;
        }
        if (!bInSection) {
            continue;
        }
        if (!Trim(lines[i].content).empty()) {
            location.lastLineOfSection = i;
        }
        if (!location.key) {
            const auto keyValue = KeyValueOf(lines[i].content);
            if (keyValue && EqualNoCase(keyValue->key, sKey)) {
                location.key = i;
            }
        }
    }
    return location;
}

std::string_view StripByteOrderMark(std::string_view sText) {
    if (sText.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        sText.remove_prefix(kUtf8ByteOrderMark.size());
    }
    return sText;
}

// The largest settings file read; the profile functions' files are a few hundred bytes.
constexpr std::size_t kLargestFile = 1 << 20;

// Nothing, with errno set, when the file cannot be read: also when it is no regular file (a named
// pipe would hold the read up, a device never end it) or is larger than kLargestFile.
std::optional<std::string> ReadIniText(const std::string& sPath) {
    try {
        const CFileDescriptor file = OpenRegularFile(sPath);
        return ReadWholeFile(file.Get(), kLargestFile);
    } catch (const CNotRegularFile& e) {
        errno = e.Kind() == EFileKind::Folder ? EISDIR : EINVAL;
    } catch (const std::system_error& e) {
        errno = e.code().value();
    }
    return std::nullopt;
}

// The line end that closes a last line which has none. A CR at the end of that line is part of
// its content; a bare LF after it would turn the two into a CRLF line end and change the line.
std::string_view LineEndAfter(std::string_view sContent, std::string_view sLineEnd) {
    return !sContent.empty() && sContent.back() == '\r' ? "\r\n" : sLineEnd;
}

} // namespace

namespace ini {

std::optional<std::string> FindValue(std::string_view sText, std::string_view sSection,
                                     std::string_view sKey) {
    const auto lines = SplitLines(StripByteOrderMark(sText));
    const auto location = Locate(lines, sSection, sKey);
    if (!location.key) {
        return std::nullopt;
    }
    return std::string(KeyValueOf(lines[*location.key].content)->value);
}

std::vector<std::string> KeysIn(std::string_view sText, std::string_view sSection) {
    std::vector<std::string> asKey;
    bool bInSection = false;
    for (const Line& line : SplitLines(StripByteOrderMark(sText))) {
        if (const auto sName = SectionName(line.content)) {
            if (bInSection) {
                break; // only the first matching section counts
            }
            bInSection = EqualNoCase(*sName, sSection);
        } else if (const auto keyValue = KeyValueOf(line.content); bInSection && keyValue) {
            asKey.emplace_back(keyValue->key);
        }
    }
    return asKey;
}

std::string WithValue(std::string_view sText, std::string_view sSection, std::string_view sKey,
                      std::string_view sValue) {
    const auto sByteOrderMark = sText.substr(0, sText.size() - StripByteOrderMark(sText).size());
    const auto lines = SplitLines(StripByteOrderMark(sText));
    const std::string_view sLineEnd = sText.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string sKeyLine = std::string(sKey) + "=" + std::string(sValue);
    const auto location = Locate(lines, sSection, sKey);

    std::string sResult(sByteOrderMark);
    auto append = [&](std::string_view sContent, std::string_view sEnd) {
        sResult += sContent;
        sResult += sEnd.empty() ? sLineEnd : sEnd;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (location.key == i) {
            append(sKeyLine, lines[i].lineEnd);
            continue;
        }
        sResult += lines[i].content;
        sResult += lines[i].lineEnd;
        if (location.section && !location.key && i == location.lastLineOfSection) {
            if (lines[i].lineEnd.empty()) {
                sResult += LineEndAfter(lines[i].content, sLineEnd);
            }
            append(sKeyLine, sLineEnd);
        }
    }
    if (!location.section) {
        if (!lines.empty() && lines.back().lineEnd.empty()) {
            sResult += LineEndAfter(lines.back().content, sLineEnd);
        }
        append("[" + std::string(sSection) + "]", sLineEnd);
        append(sKeyLine, sLineEnd);
    }
    return sResult;
}

} // namespace ini

CIniFile::CIniFile(std::string sPath) : m_sPath(std::move(sPath)) {}

std::optional<std::string> CIniFile::ReadValue(std::string_view sSection,
                                               std::string_view sKey) const {
    const auto sText = ReadIniText(m_sPath);
    if (!sText) {
        return std::nullopt;
    }
    return ini::FindValue(*sText, sSection, sKey);
}

std::optional<std::string> CIniFile::ReadText(std::error_code& error) const {
    auto sText = ReadIniText(m_sPath);
    error = sText ? std::error_code() : std::error_code(errno, std::generic_category());
    return sText;
}

std::optional<std::vector<std::string>> CIniFile::ReadKeys(std::string_view sSection) const {
    const auto sText = ReadIniText(m_sPath);
    if (!sText) {
        return std::nullopt;
    }
    return ini::KeysIn(*sText, sSection);
}

CWriteResult CIniFile::WriteValue(std::string_view sSection, std::string_view sKey,
                                  std::string_view sValue) const {
    std::string sText;
    if (::access(m_sPath.c_str(), F_OK) == 0) {
        // A read-only settings file stays as it is, as the profile functions leave it.
        if (::access(m_sPath.c_str(), W_OK) != 0) {
            return CWriteResult(std::error_code(errno, std::generic_category()));
        }
        auto sOld = ReadIniText(m_sPath);
        if (!sOld) {
            return CWriteResult(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
        }
        sText = std::move(*sOld);
    }
    return WriteFileAtomically(m_sPath, ini::WithValue(sText, sSection, sKey, sValue));
}
