#pragma once

#include "platform/AtomicFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// One ini (private profile) file on disk, read and written a key at a time.
//
// Section and key names match without regard to ASCII case; blanks around names and values are
// trimmed; a value in matching single or double quotes loses them; the first matching section and
// key count. A write keeps every other line byte for byte, keeps the file's line ends (LF or CRLF)
// and replaces the file atomically, so a crash leaves the old file or the new one.
class CIniFile {
public:
    explicit CIniFile(std::string sPath);

    const std::string& Path() const { return m_sPath; }

    // The stored value; nullopt when the file, the section or the key is absent or unreadable.
    std::optional<std::string> ReadValue(std::string_view sSection, std::string_view sKey) const;

    // The whole text; nullopt when the file cannot be read, with the reason in error (ENOENT when
    // it does not exist).
    std::optional<std::string> ReadText(std::error_code& error) const;

    // The keys of the section as written, in file order; nullopt when the file cannot be read.
    std::optional<std::vector<std::string>> ReadKeys(std::string_view sSection) const;

    // Sets the key, creating the file, the section and the key as needed. Fails with the system's
    // reason when the file cannot be read or replaced; the file is then unchanged.
    CWriteResult WriteValue(std::string_view sSection, std::string_view sKey,
                            std::string_view sValue) const;

private:
    std::string m_sPath;
};

namespace ini {
// The value of the key in the text of an ini file, parsed as CIniFile does.
std::optional<std::string> FindValue(std::string_view sText, std::string_view sSection,
                                     std::string_view sKey);
// The keys of the first matching section, as written, in their order.
std::vector<std::string> KeysIn(std::string_view sText, std::string_view sSection);
// The text with the key set, every other line unchanged.
std::string WithValue(std::string_view sText, std::string_view sSection, std::string_view sKey,
                      std::string_view sValue);
} // namespace ini
