// Cost of logging into the main window: 10,000 and 20,000 lines into a shown window. The time
// must not grow faster than the number of lines: the view appends what is new when the event loop
// runs and drops the oldest past 1000, never setting the whole text again.
//
// Built with the project, never run by ctest. Run:
//     cmake --build build --target LogViewBench && build/bench/LogViewBench
// It uses the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// "burst" logs the lines back to back, as an import does while it holds the event loop;
// "painted" lets the event loop run after every line, so each line is also drawn. Each figure is
// the fastest of three runs, which keeps out most of what other load on the machine adds.

#include "app/KorvelWallServerApplication.h"
#include "window/MainFrame.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

double LogLinesMilliseconds(CKorvelWallServerApplication& application, int iLines, bool bPainted) {
    CMainFrame frame(application);
    frame.show();
    QApplication::processEvents();
    const std::string sMessage = "CsvLoader imported file: /srv/korvel/drop/roll_of_honour.csv";
    const auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < iLines; ++i) {
        // What LogMessage does with the window.
        frame.SetStatusMessage(sMessage, ELogLevel::Info);
        frame.AddLogMessage(sMessage, ELogLevel::Info);
        if (bPainted) {
            QApplication::processEvents();
        }
    }
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart)
        .count();
}

double FastestOfThree(CKorvelWallServerApplication& application, int iLines, bool bPainted) {
    double dFastest = LogLinesMilliseconds(application, iLines, bPainted);
    for (int iRun = 1; iRun < 3; ++iRun) {
        dFastest = std::min(dFastest, LogLinesMilliseconds(application, iLines, bPainted));
    }
    return dFastest;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qtApplication(argc, argv);
    CKorvelWallServerApplication application;

    std::printf("%8s %12s %10s %12s %10s\n", "lines", "burst ms", "us/line", "painted ms",
                "us/line");
    for (const int iLines : {10000, 20000}) {
        const double dBurst = FastestOfThree(application, iLines, false);
        const double dPainted = FastestOfThree(application, iLines, true);
        std::printf("%8d %12.1f %10.2f %12.1f %10.2f\n", iLines, dBurst, 1000.0 * dBurst / iLines,
                    dPainted, 1000.0 * dPainted / iLines);
    }
    return 0;
}
