/*
 * Collects rows of cells and lays them out in aligned columns. The heading is stored as the first
 * row, so it is measured and printed like the others. Text() goes over the rows twice, first for
 * the widths and then for the output.
 */
#include "operators/TextTable.h"

#include <algorithm>

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so "é", which takes two bytes, counts as 1.
std::size_t Characters(const std::string& sText) {
    return static_cast<std::size_t>(std::count_if(sText.begin(), sText.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

CTextTable::CTextTable(std::vector<std::string> asHeading) {
    m_aRow.push_back(std::move(asHeading));
}

void CTextTable::Add(std::vector<std::string> asCell) {
    m_aRow.push_back(std::move(asCell));
}

std::string CTextTable::Text() const {
    // The heading fixes the number of columns: a row may have fewer cells but not more, as aWidth
    // is indexed by cell.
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
