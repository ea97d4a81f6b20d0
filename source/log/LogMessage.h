#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// How much a log line matters: an operation failed, something was skipped or defaulted, or what
// the server does.
enum class ELogLevel { Error, Warning, Info };

// Where the log's lines go besides standard error: the main window, a test. Write is called with
// the log's lock held, in the order the lines were logged, on whichever thread logged the line; it
// must not log itself.
class ILogSink {
public:
    virtual void Write(ELogLevel eLevel, const std::string& sLine) = 0;
    // True for a sink that stands for standard error: it also gets what is written there
    // directly, such as the line of the teardown.
    virtual bool SeesDebugOutput() const { return false; }
    // What the server is busy with, as ReportActivity gives it.
    virtual void ShowActivity(const std::string& /*sActivity*/, std::optional<int> /*iPercent*/) {}

protected:
    ~ILogSink() = default;
};

// The longest line the log writes, in bytes; a longer message is cut there and ends with
// "... (N bytes more)".
inline constexpr std::size_t kLongestLogLine = 4096;

// The server's one report channel: writes the line to standard error at once, then to every sink
// registered. Control characters in the message are written as escapes ("\n"), so each message
// stays one line, and a message longer than kLongestLogLine is cut, so that no text from outside
// (a file's first line, a name) can flood the log. When JOURNAL_STREAM is set (a systemd service),
// each line on standard error starts with the journal's priority ("<3>", "<4>", "<6>"); sinks get
// the line without it. Never fails; callable from any state and any thread.
void LogMessage(ELogLevel eLevel, const std::string& sMessage);

// The plain line after a failure that says what to do about it, when there is one. While a
// CAdvicePass lives on the calling thread, each such line is logged once however often its cause
// comes back, so that a pass in which every access fails for one cause says what to do once.
void LogAdvice(ELogLevel eLevel, const std::optional<std::string>& sAdvice);

// What the server is busy with right now, for whoever shows it (the window's status bar): not a
// log line, and not written to standard error. iPercent, when known, is how much of it is done. An
// empty text: the work is over.
void ReportActivity(const std::string& sActivity, std::optional<int> iPercent = std::nullopt);

// Standard error only (and the sinks that stand for it): the line and a line feed in one write.
void WriteDebugOutput(const std::string& sMessage);

// The number of error lines logged since the program started.
std::uint64_t ErrorLinesLogged();

// Lets a sink receive the log's lines for the object's life.
class CLogSinkRegistration {
public:
    explicit CLogSinkRegistration(ILogSink& sink);
    // Once it returns, the sink is not written to any more, also from other threads.
    ~CLogSinkRegistration();
    CLogSinkRegistration(const CLogSinkRegistration&) = delete;
    CLogSinkRegistration& operator=(const CLogSinkRegistration&) = delete;

private:
    ILogSink& m_sink;
};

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
    friend void LogMessage(ELogLevel eLevel, const std::string& sMessage);
    friend void LogAdvice(ELogLevel eLevel, const std::optional<std::string>& sAdvice);

    struct SLine {
        ELogLevel eLevel;
        std::string sText;
        bool bAdvice;
    };

    CLogHold* m_pOuter;
    std::vector<SLine> m_aLine;
};

// One pass of the server's work, as far as advice goes: each advice line is logged once while
// the object lives on this thread. Passes nest: an inner one belongs to the outer one.
class CAdvicePass {
public:
    CAdvicePass();
    ~CAdvicePass();
    CAdvicePass(const CAdvicePass&) = delete;
    CAdvicePass& operator=(const CAdvicePass&) = delete;

private:
    friend void LogAdvice(ELogLevel eLevel, const std::optional<std::string>& sAdvice);

    bool m_bOutermost;
    std::set<std::string> m_setGiven;
};
