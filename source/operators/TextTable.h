#pragma once

#include <string>
#include <vector>

// Columns of text for a reader, each as wide as its widest cell in characters; the last one is
// not padded.
class CTextTable {
public:
    explicit CTextTable(std::vector<std::string> asHeading);

    void Add(std::vector<std::string> asCell);

    // The heading and the rows, each ended by a line feed.
    std::string Text() const;

private:
    std::vector<std::vector<std::string>> m_aRow;
};
