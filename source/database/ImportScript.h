#pragma once

#include <optional>
#include <string>
#include <utility>

// The script the sqlite3 shell runs for one import, and what it reports back on its standard
// output, one line at a time. The script stops at the first failing line inside one transaction
// that takes the write lock first; once the rows are staged it says so and waits on its standard
// input for the server's answer: the commit, or the end of the input, which rolls back.
struct CImportScript {
    std::string sTableName;
    std::string sCsvFile; // as one argument of a dot-command
    std::string sCsvColNames;
    std::string sDestinationColNames;
    int iBusyTimeoutMilliseconds = 0;

    std::string Text() const;
};

// The server's answer when the rows may be committed.
std::string CommitAnswer();

// What the shell said of the import into the table so far.
class CImportReport {
public:
    explicit CImportReport(std::string sTableName) : m_sTableName(std::move(sTableName)) {}

    // Takes one line of the shell's standard output.
    void Take(const std::string& sLine);

    // The rows are staged and the shell waits for the answer.
    bool IsStaged() const { return m_bStaged; }
    bool IsCommitted() const { return m_bCommitted; }
    // How many rows the table held before, and how many it holds now.
    std::optional<long long> RowsBefore() const { return m_iRowsBefore; }
    std::optional<long long> Rows() const { return m_iRows; }
    // For a nominal roll whose ids are not unique integers: how many rows are wrong and the first
    // of them, as one line for an operator; empty otherwise.
    const std::string& WrongIds() const { return m_sWrongIds; }

private:
    bool m_bStaged = false;
    bool m_bCommitted = false;
    std::optional<long long> m_iRowsBefore;
    std::optional<long long> m_iRows;
    std::string m_sWrongIds;
    std::string m_sTableName;
};
