#pragma once

#include "intake/IntakeReport.h"
#include "operators/ServerState.h"
#include "operators/ServerStatus.h"

#include <boost/noncopyable.hpp>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What a running server knows of its own health: who it is, its last pass and import, the tries of
// imports by how they ended, and the problems open now, each until its cause goes. The intake
// tells it what it meets; the application adds what it finds when it looks at the settings, the
// shell and the databases, and writes it out as the state file and the metrics. Used where the
// components live, one thread at a time.
class CHealthState : public IIntakeReport, boost::noncopyable {
public:
    using Clock = CStateClock;

    // The clock tells when each problem is met and each import ends.
    CHealthState(std::int64_t iProcess, std::string sVersion, std::string sSettingsFile,
                 Clock::time_point started, std::function<Clock::time_point()> clock);

    void ProblemMet(EProblemKind eKind, const std::string& sPath,
                    const std::string& sMessage) override;
    void ProblemGone(EProblemKind eKind, const std::string& sPath) override;
    void FilesPresent(const std::vector<std::string>& asPath) override;
    void ImportEnded(EImportOutcome eOutcome, const std::string& sFilePath,
                     const std::string& sDatabaseName, std::optional<long long> iRows) override;

    // What a look at something found whole found now, as path and message: the problems of the
    // kind open now. One that is still there counts one more try; the others are gone.
    void ProblemsFound(EProblemKind eKind,
                       const std::vector<std::pair<std::string, std::string>>& aFound);

    // The server (again) serves a database folder, with paths whose problems are found anew.
    void StartServing();
    // It no longer serves the folder.
    void StopServing(Clock::time_point when) { m_state.stopped = when; }

    void PassDone(Clock::time_point when) { m_state.lastPass = when; }
    // What was read of the conflicts last, for the metrics.
    void ConflictsRead(std::vector<CConflictStatus> aConflict) {
        m_aConflict = std::move(aConflict);
    }

    // The state as the state file holds it.
    CServerState State() const;
    // The metrics in Prometheus's text format.
    std::string Metrics() const;

    // True when a problem opened, closed or changed its message, or an import ended, since the
    // last call: worth telling at once.
    bool TakeChanged() { return std::exchange(m_bChanged, false); }

private:
    using Key = std::pair<EProblemKind, std::string>;

    std::function<Clock::time_point()> m_clock;
    CServerState m_state;
    std::map<Key, CProblem> m_mapProblem;
    // By database file name: when an import into it last went through.
    std::map<std::string, Clock::time_point> m_mapLastImport;
    std::vector<CConflictStatus> m_aConflict;
    bool m_bChanged = true;
};
