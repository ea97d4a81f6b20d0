/*
 * Keeps the open problems in a map by kind and path, beside a CServerState that holds the other
 * facts. What opens, closes or rewords a problem, or ends an import, sets m_bChanged, which stays
 * set until TakeChanged reads it. State joins map and facts into one copy, and Metrics is built on
 * that copy.
 */
#include "operators/HealthState.h"

#include "operators/Metrics.h"

#include <set>

CHealthState::CHealthState(std::int64_t iProcess, std::string sVersion, std::string sSettingsFile,
                           Clock::time_point started, std::function<Clock::time_point()> clock)
    : m_clock(std::move(clock)) {
    m_state.iProcess = iProcess;
    m_state.sVersion = std::move(sVersion);
    m_state.sSettingsFile = std::move(sSettingsFile);
    m_state.started = started;
}

// Forgets the problems and conflicts met so far, but keeps the import counts and the times of the
// last imports.
void CHealthState::StartServing() {
    m_state.stopped.reset();
    m_mapProblem.clear();
    m_aConflict.clear();
    m_bChanged = true;
}

void CHealthState::ProblemMet(EProblemKind eKind, const std::string& sPath,
                              const std::string& sMessage) {
    // try_emplace leaves an entry that exists untouched, so a problem met again keeps the time it
    // was first met while iTries goes from 1 to 2.
    const auto [it, bNew] =
        m_mapProblem.try_emplace(Key(eKind, sPath), CProblem{eKind, sPath, sMessage, m_clock(), 0});
    CProblem& problem = it->second;
    problem.iTries = problem.iTries.value_or(0) + 1;
    // A repeat with the same message only raises the count; it is no change worth telling.
    if (bNew || problem.sMessage != sMessage) {
        problem.sMessage = sMessage;
        m_bChanged = true;
    }
}

void CHealthState::ProblemGone(EProblemKind eKind, const std::string& sPath) {
    if (m_mapProblem.erase(Key(eKind, sPath)) > 0) {
        m_bChanged = true;
    }
}

void CHealthState::FilesPresent(const std::vector<std::string>& asPath) {
    const std::set<std::string> setPresent(asPath.begin(), asPath.end());
    const auto nBefore = m_mapProblem.size();
    // Paths are compared as text, so asPath must spell them as ProblemMet was given them. Problems
    // of kinds that are not about a file stay.
    std::erase_if(m_mapProblem, [&setPresent](const auto& entry) {
        return IsAboutFile(entry.first.first) && !setPresent.contains(entry.first.second);
    });
    m_bChanged = m_bChanged || m_mapProblem.size() != nBefore;
}

void CHealthState::ImportEnded(EImportOutcome eOutcome, const std::string& sFilePath,
                               const std::string& sDatabaseName, std::optional<long long> iRows) {
    // The outcome's number is the index, so aiImports needs a slot for each value of
    // EImportOutcome.
    ++m_state.aiImports[static_cast<std::size_t>(eOutcome)];
    if (eOutcome == EImportOutcome::Ok) {
        const auto now = m_clock();
        m_state.lastImport = CLastImport{sFilePath, sDatabaseName, iRows, now};
        m_mapLastImport[sDatabaseName] = now;
    }
    m_bChanged = true;
}

void CHealthState::ProblemsFound(EProblemKind eKind,
                                 const std::vector<std::pair<std::string, std::string>>& aFound) {
    std::set<std::string> setFound;
    for (const auto& [sPath, sMessage] : aFound) {
        setFound.insert(sPath);
        ProblemMet(eKind, sPath, sMessage);
    }
    // Counted after the loop above, since ProblemMet may have added entries; a smaller size then
    // means that something was closed.
    const auto nBefore = m_mapProblem.size();
    std::erase_if(m_mapProblem, [&](const auto& entry) {
        return entry.first.first == eKind && !setFound.contains(entry.first.second);
    });
    m_bChanged = m_bChanged || m_mapProblem.size() != nBefore;
}

CServerState CHealthState::State() const {
    // The problems go into the copy, not into m_state, so repeated calls do not pile them up. They
    // come out ordered by kind, then path.
    CServerState state = m_state;
    for (const auto& [key, problem] : m_mapProblem) {
        state.aProblem.push_back(problem);
    }
    return state;
}

std::string CHealthState::Metrics() const {
    return MetricsText(State(), m_aConflict, m_mapLastImport);
}
