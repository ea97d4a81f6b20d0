#pragma once

#include "platform/BoundedText.h"
#include "platform/FileDescriptor.h"

#include <boost/noncopyable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a child process ended and what it wrote to standard error.
struct CProcessResult {
    bool bKilled = false;     // ended by a signal rather than by exiting
    int iCode = 0;            // the exit code, or the signal's number when killed
    CBoundedText errorOutput; // what the process wrote to standard error, within a bound

    bool Succeeded() const { return !bKilled && iCode == 0; }
    // "exit code N" or "killed by signal N".
    std::string Describe() const;
};

// A descriptor of this process that a child gets under a number of its own (3 or above), so that
// it reads the very file this process holds, as "/proc/self/fd/<iChildFd>", whatever became of
// the file's name meanwhile.
struct CInheritedFile {
    int iFd = -1;
    int iChildFd = 3;
};

// A running child process: the program asArguments[0] (a path, used as it is: no search, no
// command shell) with the argument vector and SIGTERM, SIGINT and SIGPIPE at their defaults and
// unblocked, in a process group of its own, so that it and whatever it starts can be ended
// together. Standard error is always read, within a bound; standard input and output are either
// pipes to talk to the program through or /dev/null.
//
// The program is done when it exits, not when its pipes close: a process it left behind that
// holds them open neither delays the end nor hides the result. Once it has exited, the rest of
// its process group is ended and what its pipes hold is read without waiting.
//
// Owns the pipes and the process: the destructor ends the process group of a program still
// running, closes the pipes and reaps it. Reading blocks the calling thread; so does Wait.
class CChildProcess : boost::noncopyable {
public:
    enum class EStreams { Null, Pipes };

    // Throws std::system_error naming the call and the program when the program cannot be started;
    // code().message() is then the system's text for the reason ("No such file or directory").
    // Throws std::invalid_argument for an empty argument vector.
    CChildProcess(const std::vector<std::string>& asArguments, EStreams streams,
                  std::optional<CInheritedFile> inherited = std::nullopt);
    ~CChildProcess();

    // The next line the program writes to standard output, without its line feed; nullopt once
    // its output has ended or the program has exited and all it wrote is handed out. A line
    // longer than kLongestLine is cut to that length. Standard error is read meanwhile, so the
    // program never waits for us.
    std::optional<std::string> ReadLine();

    // While reading waits for the program, calls waiting about every interval.
    void WhileWaiting(std::chrono::milliseconds interval, std::function<void()> waiting);

    pid_t Pid() const { return m_iPid; }
    // How many bytes the program has written to its standard output and error so far.
    std::size_t BytesRead() const { return m_nBytesRead; }

    // Writes to the program's standard input. False when the program no longer reads it.
    bool Write(const std::string& sText);
    // The program sees the end of its input.
    void CloseInput();

    // Ends the program and everything in its process group at once (SIGKILL). Reading and Wait
    // then see it ended.
    void End();

    // Closes the input, waits until the program has exited, reading its output and error output
    // meanwhile, ends what is left of its process group and reaps it. Throws std::system_error
    // when that fails.
    CProcessResult Wait();

    static constexpr std::size_t kLongestLine = 65536;

private:
    // Reads whatever standard output or error has ready, waiting for at least one of them or for
    // the program's exit; after the exit, drains both without waiting.
    void Pump();
    void ReadInto(CFileDescriptor& fd, bool bOutput);
    // Once the program has exited: ends the rest of its group, reads what the pipes hold and
    // closes them.
    void TakeExit();

    std::string m_sProgram;
    pid_t m_iPid = -1;
    // Readable once the program has exited; the program stays a zombie, and its process group
    // number reserved, until it is reaped.
    CFileDescriptor m_exit;
    bool m_bExited = false;
    CFileDescriptor m_input;
    CFileDescriptor m_output;
    CFileDescriptor m_error;
    std::string m_sOutput; // output read but not yet handed out as lines
    bool m_bOutputCut = false;
    CBoundedText m_errorOutput;
    std::size_t m_nBytesRead = 0;
    int m_iReadError = 0;
    std::chrono::milliseconds m_waitingInterval{-1};
    std::function<void()> m_waiting;
};

// Runs the program with standard input and output on /dev/null until it has ended. Blocks the
// calling thread meanwhile. Throws as CChildProcess does.
CProcessResult RunProcess(const std::vector<std::string>& asArguments);
