#pragma once

#include <QStringList>

#include <string>

// How a program run to its end ended: its exit status (-1 when it did not end by itself) and
// what it wrote.
struct CProcessRun {
    int iExitCode = -1;
    std::string sOut;
    std::string sErr;
};

// Runs the program with the arguments in the test's environment and waits for its end; a program
// that has not ended after a minute is a failure of the test, not a measure of anything.
CProcessRun RunToEnd(const std::string& sProgram, const QStringList& arguments);
