#include "operators/StatusReport.h"

#include "database/DateTimeText.h"
#include "log/ControlCharacters.h"
#include "operators/ServerStatus.h"

#include <boost/format.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The length of a valid UTF-8 sequence at the start of the text, or 0.
std::size_t Utf8SequenceLength(std::string_view sText) {
    const auto iLead = static_cast<unsigned char>(sText[0]);
    const std::size_t iLength = iLead < 0x80                    ? 1
                                : iLead >= 0xC2 && iLead < 0xE0 ? 2
                                : iLead >= 0xE0 && iLead < 0xF0 ? 3
                                : iLead >= 0xF0 && iLead < 0xF5 ? 4
                                                                : 0;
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

std::string JsonString(std::string_view sText) {
    std::string sJson = "\"";
    while (!sText.empty()) {
        const std::size_t iLength = Utf8SequenceLength(sText);
        const char c = sText[0];
        if (iLength == 0) {
            sJson += "\xEF\xBF\xBD";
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

std::string JsonToday(const std::optional<CDayOfShow>& today) {
    if (!today) {
        return "null";
    }
    return "{\"date\": " + JsonString(DateToString(today->dDate)) +
           ", \"start_display_index\": " + std::to_string(today->iStartDisplayIndex) +
           ", \"time_begin\": " + JsonString(today->sTimeBegin) +
           ", \"time_end\": " + JsonString(today->sTimeEnd) + "}";
}

// Columns of text, each as wide as its widest cell in characters; the last one is not padded.
class CTextTable {
public:
    explicit CTextTable(std::vector<std::string> asHeading) {
        m_aRow.push_back(std::move(asHeading));
    }

    void Add(std::vector<std::string> asCell) { m_aRow.push_back(std::move(asCell)); }

    std::string Text() const {
        std::vector<std::size_t> aWidth(m_aRow.front().size(), 0);
        for (const auto& asCell : m_aRow) {
            for (std::size_t i = 0; i < asCell.size(); ++i) {
                aWidth[i] = std::max(aWidth[i], Characters(asCell[i]));
            }
        }
        std::string sText;
        for (const auto& asCell : m_aRow) {
            for (std::size_t i = 0; i < asCell.size(); ++i) {
                sText += asCell[i];
                if (i + 1 < asCell.size()) {
                    sText += std::string(aWidth[i] - Characters(asCell[i]) + 2, ' ');
                }
            }
            sText += '\n';
        }
        return sText;
    }

private:
    static std::size_t Characters(const std::string& sText) {
        return static_cast<std::size_t>(std::count_if(sText.begin(), sText.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    }

    std::vector<std::vector<std::string>> m_aRow;
};

std::string Shown(std::string_view sText) {
    return EscapeControlCharacters(sText);
}

std::string Shown(const std::optional<std::int64_t>& iValue) {
    return iValue ? std::to_string(*iValue) : "-";
}

} // namespace

std::string StatusJson(const CServerStatus& status) {
    std::string sJson = "{\"settings\": {\"file\": " + JsonString(status.paths.sSettingsFile) +
                        ", \"database\": " + JsonString(status.paths.sDatabaseFolder) +
                        ", \"drop_folder\": " + JsonString(status.paths.sDropFolder) +
                        ", \"sqlite\": " + JsonString(status.paths.sSqliteCmd) + "},\n";
    sJson += " \"conflicts\": [";
    for (std::size_t i = 0; i < status.aConflict.size(); ++i) {
        const CConflictStatus& conflict = status.aConflict[i];
        sJson += (i == 0 ? "" : ",\n               ") + std::string("{\"name\": ") +
                 JsonString(conflict.sName) +
                 ", \"database\": " + JsonString(conflict.sDatabaseFile) +
                 ", \"names\": " + JsonNumber(conflict.iNames) +
                 ", \"wall\": " + JsonNumber(conflict.iWall) +
                 ", \"poppies\": " + JsonNumber(conflict.iPoppies) +
                 ", \"today\": " + JsonToday(conflict.today) +
                 ", \"change_ids\": {\"wall\": " + JsonNumber(conflict.iWallChangeId) +
                 ", \"schedule\": " + JsonNumber(conflict.iScheduleChangeId) + "}}";
    }
    sJson += "],\n \"drop_folder\": {\"waiting\": [";
    for (std::size_t i = 0; i < status.aWaiting.size(); ++i) {
        const CWaitingFile& waiting = status.aWaiting[i];
        sJson += (i == 0 ? "" : ",\n                              ") + std::string("{\"file\": ") +
                 JsonString(waiting.sFile) +
                 ", \"state\": " + JsonString(StateName(waiting.eState)) +
                 ", \"reason\": " + JsonString(waiting.sReason) + "}";
    }
    return sJson + "]}}\n";
}

std::string StatusTable(const CServerStatus& status) {
    CTextTable settings({"Settings file", Shown(status.paths.sSettingsFile)});
    settings.Add({"Database folder", Shown(status.paths.sDatabaseFolder)});
    settings.Add({"Drop folder", Shown(status.paths.sDropFolder)});
    settings.Add({"sqlite3 shell", Shown(status.paths.sSqliteCmd)});

    CTextTable conflicts({"Conflict", "Database", "Names", "Wall", "Poppies",
                          "Today " + DateToString(status.dToday), "Wall changes",
                          "Schedule changes"});
    for (const CConflictStatus& conflict : status.aConflict) {
        const std::string sToday =
            conflict.today
                ? (boost::format("from #%1%, %2% to %3%") % conflict.today->iStartDisplayIndex %
                   conflict.today->sTimeBegin % conflict.today->sTimeEnd)
                      .str()
                : "not shown";
        conflicts.Add({Shown(conflict.sName), Shown(conflict.sDatabaseFile), Shown(conflict.iNames),
                       Shown(conflict.iWall), Shown(conflict.iPoppies), sToday,
                       Shown(conflict.iWallChangeId), Shown(conflict.iScheduleChangeId)});
    }

    CTextTable waiting({"File", "State", "Reason"});
    for (const CWaitingFile& file : status.aWaiting) {
        waiting.Add({Shown(file.sFile), StateName(file.eState), Shown(file.sReason)});
    }
    std::string sText = settings.Text() + "\n";
    sText += status.aConflict.empty() ? "No conflicts.\n" : conflicts.Text();
    sText += "\n";
    sText += status.aWaiting.empty() ? "No files wait in the drop folder.\n"
                                     : "Waiting in the drop folder:\n" + waiting.Text();
    return sText;
}
