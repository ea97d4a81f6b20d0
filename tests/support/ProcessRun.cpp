/*
 * Runs a program to its end and returns its exit status and both outputs together.
 */
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

constexpr int kWaitMilliseconds = 60000;

} // namespace

CProcessRun RunToEnd(const std::string& sProgram, const QStringList& arguments) {
    QProcess process;
    process.start(QString::fromStdString(sProgram), arguments);
    // Also false when the program could not be started, so that fails the test here too.
    if (!process.waitForFinished(kWaitMilliseconds)) {
        ADD_FAILURE() << sProgram << " did not end";
        return {};
    }
    // The exit code means something only after a normal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}
