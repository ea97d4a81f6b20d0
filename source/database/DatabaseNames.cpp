/*
 * Checks names before they become part of an SQL statement or a path, and converts them between
 * their quoted and bare forms. The identifier functions work on the text alone: ColumnListNames
 * splits a list and accepts an item only if it is a plain or a properly quoted identifier. For
 * paths, IsInsideDatabaseFolder judges the text, while LeadsOutOfFolder and UnreadableDatabaseFile
 * ask the file system where links really lead.
 */
#include "database/DatabaseNames.h"

#include "platform/FileKind.h"
#include "platform/FullPath.h"

#include <algorithm>
#include <filesystem>

namespace {

bool IsIdentifierByte(char c, bool bFirst) {
    // char may be signed, and a UTF-8 byte would then be negative and fail the comparison with
    // 0x80.
    const auto iByte = static_cast<unsigned char>(c);
    // Bytes of UTF-8 sequences count as letters, as SQLite's own tokenizer takes them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || iByte >= 0x80 ||
           (!bFirst && c >= '0' && c <= '9');
}

// "name" with doubled quotes inside for a quote of the name's own.
bool IsQuotedIdentifier(std::string_view sText) {
    // Three bytes are the least: two quotes and one byte of name, so an empty quoted name is
    // refused.
    if (sText.size() < 3 || sText.front() != '"' || sText.back() != '"') {
        return false;
    }
    const std::string_view sInside = sText.substr(1, sText.size() - 2);
    for (std::size_t i = 0; i < sInside.size(); ++i) {
        // A quote inside must have a second one right after it, and ++i steps over that one. So
        // "a""b" passes and "a"b" does not.
        if (sInside[i] == '"' && (i + 1 == sInside.size() || sInside[++i] != '"')) {
            return false;
        }
    }
    return true;
}

// Only spaces are taken off; a tab stays and makes the identifier checks refuse the item.
std::string_view Trimmed(std::string_view sText) {
    const auto iFirst = sText.find_first_not_of(' ');
    if (iFirst == std::string_view::npos) {
        return {};
    }
    return sText.substr(iFirst, sText.find_last_not_of(' ') - iFirst + 1);
}

// The name a quoted identifier stands for: the quotes taken off, "" inside it one quote.
std::string Unquoted(std::string_view sQuoted) {
    // Relies on IsQuotedIdentifier having accepted the text: each quote inside then starts a pair,
    // whose second half is skipped.
    std::string sName;
    for (std::size_t i = 1; i + 1 < sQuoted.size(); ++i) {
        sName += sQuoted[i];
        if (sQuoted[i] == '"') {
            ++i;
        }
    }
    return sName;
}

} // namespace

bool IsPlainIdentifier(std::string_view sText) {
    if (sText.empty() || !IsIdentifierByte(sText.front(), true)) {
        return false;
    }
    return std::all_of(sText.begin() + 1, sText.end(),
                       [](char c) { return IsIdentifierByte(c, false); });
}

std::optional<std::vector<std::string>> ColumnListNames(std::string_view sList) {
    std::vector<std::string> asName;
    std::size_t iStart = 0;
    bool bInQuotes = false;
    // Runs one step past the last byte, so that the end of the text closes the last item as a
    // comma would. An empty list or a trailing comma leaves an empty item, which is refused.
    for (std::size_t i = 0; i <= sList.size(); ++i) {
        if (i < sList.size() && sList[i] == '"') {
            // A doubled quote flips this twice and so changes nothing. In ID, "Last, Name" the
            // second comma is inside quotes, which leaves two names.
            bInQuotes = !bInQuotes;
        }
        if (i == sList.size() || (sList[i] == ',' && !bInQuotes)) {
            const std::string_view sItem = Trimmed(sList.substr(iStart, i - iStart));
            if (IsPlainIdentifier(sItem)) {
                asName.emplace_back(sItem);
            } else if (IsQuotedIdentifier(sItem)) {
                asName.push_back(Unquoted(sItem));
            } else {
                return std::nullopt;
            }
            iStart = i + 1;
        }
    }
    if (bInQuotes) {
        return std::nullopt;
    }
    return asName;
}

bool IsInsideDatabaseFolder(const std::string& sDatabaseName) {
    const std::filesystem::path name(sDatabaseName);
    // Compares whole path parts: "a..b" passes, while "a/../b" is refused although it would stay
    // inside.
    return !sDatabaseName.empty() && name.is_relative() &&
           std::none_of(name.begin(), name.end(), [](const auto& part) { return part == ".."; });
}

std::optional<std::string> LeadsOutOfFolder(const std::string& sFolder, const std::string& sPath) {
    const auto sRealFolder = RealPath(sFolder);
    if (!sRealFolder) {
        return std::nullopt;
    }
    const auto isInside = [&sRealFolder](const std::string& sReal) {
        // The added slash keeps a neighbour with a longer name out: /srv/db2/x is not inside
        // /srv/db.
        return sReal == *sRealFolder || sReal.starts_with(*sRealFolder + "/");
    };
    const auto eKind = FileKindAt(sPath, false);
    if (!eKind) {
        // Nothing there yet: what would be made stays inside when its folder does.
        const auto sParent = RealPath(std::filesystem::path(sPath).parent_path().string());
        if (sParent && !isInside(*sParent)) {
            return sPath + " leads out of the folder " + sFolder + " (to " + *sParent + ")";
        }
        return std::nullopt;
    }
    const auto sReal = RealPath(sPath);
    if (!sReal) {
        // Something is there but does not resolve. Only for a link is that a reason to refuse it.
        return *eKind == EFileKind::SymbolicLink
                   ? std::optional(sPath + " is a symbolic link that leads nowhere")
                   : std::nullopt;
    }
    // A path that resolves to the folder itself is refused too, since it names no file in it.
    if (!isInside(*sReal) || *sReal == *sRealFolder) {
        return sPath + " leads out of the folder " + sFolder + " (to " + *sReal + ")";
    }
    return std::nullopt;
}

std::optional<std::string> UnreadableDatabaseFile(const std::string& sFolder,
                                                  const std::string& sPath) {
    // Tells a missing file from a link without a target, for which LeadsOutOfFolder has the words.
    if (!RealPath(sPath)) {
        return FileKindAt(sPath, false) == EFileKind::SymbolicLink
                   ? LeadsOutOfFolder(sFolder, sPath)
                   : std::optional(sPath + " does not exist");
    }
    if (const auto sOutside = LeadsOutOfFolder(sFolder, sPath)) {
        return *sOutside + "; the server uses only the databases inside it";
    }
    return std::nullopt;
}

// The reverse of Unquoted: a"b becomes "a""b".
std::string QuotedName(std::string_view sName) {
    std::string sQuoted = "\"";
    for (const char c : sName) {
        sQuoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return sQuoted + "\"";
}

// Independent of the locale, unlike std::tolower, so the bytes of UTF-8 sequences are not altered.
std::string LowerAscii(std::string sText) {
    std::transform(sText.begin(), sText.end(), sText.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return sText;
}
