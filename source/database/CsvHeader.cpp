/*
 * Parses the first record of a "|"-separated file byte by byte, a flag telling whether the current
 * byte stands in quotes. The reader for open files fetches a bounded start and passes it to the
 * parser.
 */
#include "database/CsvHeader.h"

#include "platform/RegularFile.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

std::string CCsvHeader::Joined() const {
    std::string sJoined;
    for (const auto& sColumn : asColumn) {
        sJoined += (sJoined.empty() ? "" : ", ") + sColumn;
    }
    return sJoined;
}

CCsvHeader ParseCsvHeader(std::string_view sStart, bool bWhole) {
    CCsvHeader header;
    if (sStart.empty()) {
        return header;
    }
    if (sStart.starts_with(kByteOrderMark)) {
        sStart.remove_prefix(kByteOrderMark.size());
    }
    header.asColumn.emplace_back();
    bool bInQuotes = false;
    for (std::size_t i = 0; i < sStart.size(); ++i) {
        const char c = sStart[i];
        // Fetched anew for each byte, as emplace_back below may move the fields.
        std::string& sField = header.asColumn.back();
        if (bInQuotes) {
            if (c != '"') {
                sField += c;
            } else if (i + 1 < sStart.size() && sStart[i + 1] == '"') {
                sField += '"';
                ++i;
            } else {
                bInQuotes = false;
            }
        } else if (c == '"' && sField.empty()) {
            bInQuotes = true;
        } else if (c == '|') {
            header.asColumn.emplace_back();
        } else if (c == '\n') {
            if (sField.ends_with('\r')) {
                sField.pop_back();
            }
            header.eState = CCsvHeader::EState::Read;
            return header;
        } else {
            sField += c;
        }
    }
    // The bytes ran out: a whole file merely lacks its last line feed, but in a longer one the
    // last name may be cut, so no name is kept.
    if (!bWhole) {
        header.asColumn.clear();
        header.eState = CCsvHeader::EState::TooLong;
        return header;
    }
    header.eState = CCsvHeader::EState::Read;
    return header;
}

CCsvHeader ReadCsvHeader(int iFd) {
    const CFileStart start = ReadFileStart(iFd, CCsvHeader::kLongest);
    return ParseCsvHeader(start.sBytes, start.bWhole);
}
