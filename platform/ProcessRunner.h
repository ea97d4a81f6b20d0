#pragma once

#include <string>
#include <vector>

// How a child process ended and what it wrote to standard error.
struct CProcessResult {
    bool bKilled = false;     // ended by a signal rather than by exiting
    int iCode = 0;            // the exit code, or the signal's number when killed
    std::string sErrorOutput; // everything the process wrote to standard error

    bool Succeeded() const { return !bKilled && iCode == 0; }
    // "exit code N" or "killed by signal N".
    std::string Describe() const;
};

// Runs the program asArguments[0] (a path, used as it is: no search, no command shell) with the
// argument vector, standard input and output on /dev/null and SIGTERM, SIGINT and SIGPIPE at their
// defaults and unblocked, reads everything it writes to standard error while it runs and returns
// when it has ended. Blocks the calling thread meanwhile.
//
// Throws std::system_error naming the call and the program when the program cannot be started;
// code().message() is then the system's text for the reason ("No such file or directory").
// Throws std::invalid_argument for an empty argument vector.
CProcessResult RunProcess(const std::vector<std::string>& asArguments);
