#pragma once

#include <string>
#include <vector>

// The server's one report channel: writes the line to standard error at once and, while the main
// window exists, to its status bar and log view. Control characters in the message are written as
// escapes ("\n"), so each message stays one line. Never fails; callable from any state.
void LogMessage(const std::string& sMessage);

// Standard error only: the line and a line feed in one write.
void WriteDebugOutput(const std::string& sMessage);

// Holds back the lines this thread logs while the object lives, instead of writing them. Release
// writes them, in order, and ends the hold; what is not released is dropped. For the retry of a
// failure that was already told: its lines are only worth writing when something turned out
// differently.
class CLogHold {
public:
    CLogHold();
    ~CLogHold();
    CLogHold(const CLogHold&) = delete;
    CLogHold& operator=(const CLogHold&) = delete;

    void Release();

private:
    friend void LogMessage(const std::string& sMessage);

    CLogHold* m_pOuter;
    std::vector<std::string> m_asLine;
};
