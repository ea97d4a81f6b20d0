/*
 * Renders a state, the conflicts' statuses and the times of the last imports, all handed in by the
 * caller, as Prometheus text. One writer collects the output: a call of Family opens a metric, and
 * the calls of Sample after it add lines under that name. The families are therefore written one
 * after the other, each with its samples together, as the format requires.
 */
#include "operators/Metrics.h"

#include "operators/JsonText.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// A label's value: valid UTF-8, with backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view sText) {
    // Escaping byte by byte cannot damage a longer character, because bytes below 0x80 do not
    // occur inside a multi-byte UTF-8 sequence.
    std::string sValue;
    for (const char c : ValidUtf8(sText)) {
        if (c == '\\' || c == '"') {
            sValue += '\\';
            sValue += c;
        } else if (c == '\n') {
            sValue += "\\n";
        } else {
            sValue += c;
        }
    }
    return sValue;
}

// Whole seconds since the clock's epoch; the fraction is cut off, so 12.9 seconds gives "12".
std::string Seconds(CStateClock::time_point time) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// Family must be called before the first Sample, which takes its metric name from the latest
// Family.
class CMetricsWriter {
public:
    void Family(const char* sName, const char* sType, const char* sHelp) {
        m_sName = sName;
        m_sText += std::string("# HELP ") + sName + " " + sHelp + "\n";
        m_sText += std::string("# TYPE ") + sName + " " + sType + "\n";
    }
    void Sample(const std::string& sLabels, const std::string& sValue) {
        // Without labels the braces are left out as well: "korvelwall_up 1", but
        // "korvelwall_problems{kind=...} 0".
        m_sText += m_sName + (sLabels.empty() ? "" : "{" + sLabels + "}") + " " + sValue + "\n";
    }
    // Moves the text out, so it can be called only on an rvalue and ends the use of the writer.
    std::string Text() && { return std::move(m_sText); }

private:
    std::string m_sName;
    std::string m_sText;
};

// All families with a sample per conflict share this label set, so their series can be matched
// with one another. Both values pass through LabelValue, as a bare double quote in one would end
// the label early.
std::string ConflictLabels(const CConflictStatus& conflict) {
    return "conflict=\"" + LabelValue(conflict.sName) + "\",database=\"" +
           LabelValue(conflict.sDatabaseFile) + "\"";
}

} // namespace

std::string MetricsText(const CServerState& state, const std::vector<CConflictStatus>& aConflict,
                        const std::map<std::string, CStateClock::time_point>& mapLastImport) {
    CMetricsWriter metrics;
    metrics.Family("korvelwall_up", "gauge",
                   "1 while the server serves its database folder, 0 once it has stopped.");
    metrics.Sample("", state.stopped ? "0" : "1");
    metrics.Family("korvelwall_start_time_seconds", "gauge",
                   "When the server started, in seconds since the epoch.");
    metrics.Sample("", Seconds(state.started));
    metrics.Family("korvelwall_last_pass_timestamp_seconds", "gauge",
                   "When the server last looked at its drop folder, in seconds since the epoch.");
    // Until the first pass the start time stands in, so the age of the last pass can be computed
    // from the beginning and grows if no pass ever comes.
    metrics.Sample("", Seconds(state.lastPass.value_or(state.started)));

    using Count = std::optional<std::int64_t> CConflictStatus::*;
    // Each entry makes one gauge family: its name, its help text and the member of CConflictStatus
    // that holds the value. A further count of that type needs only a new entry.
    const std::tuple<const char*, const char*, Count> aCount[] = {
        {"korvelwall_names", "Names in the nominal roll of the conflict.",
         &CConflictStatus::iNames},
        {"korvelwall_wall_places", "Places on the wall of the conflict.", &CConflictStatus::iWall},
        {"korvelwall_poppies", "Places on the wall of the conflict that hold a poppy.",
         &CConflictStatus::iPoppies},
        {"korvelwall_wall_change_id", "The wall's change counter in the conflict's version table.",
         &CConflictStatus::iWallChangeId},
        {"korvelwall_schedule_change_id",
         "The schedule's change counter in the conflict's version table.",
         &CConflictStatus::iScheduleChangeId},
    };
    for (const auto& [sName, sHelp, pCount] : aCount) {
        metrics.Family(sName, "gauge", sHelp);
        for (const CConflictStatus& conflict : aConflict) {
            // An empty count gives no sample rather than 0, which would read as an empty roll or
            // wall. The family's HELP and TYPE lines are written all the same.
            if (const auto& iCount = conflict.*pCount) {
                metrics.Sample(ConflictLabels(conflict), std::to_string(*iCount));
            }
        }
    }
    metrics.Family("korvelwall_last_import_timestamp_seconds", "gauge",
                   "When this server last imported a file into the conflict's roll database, in "
                   "seconds since the epoch.");
    for (const CConflictStatus& conflict : aConflict) {
        // The map is keyed by database file, not by conflict, so conflicts that share a file show
        // the same time. One without an entry gets no sample.
        if (const auto it = mapLastImport.find(conflict.sDatabaseFile); it != mapLastImport.end()) {
            metrics.Sample(ConflictLabels(conflict), Seconds(it->second));
        }
    }
    metrics.Family("korvelwall_imports_total", "counter",
                   "Tries of imports since the server started, by how they ended.");
    // Every listed outcome gets a sample, also at 0, so its series is there before the first such
    // import. The outcome's value is the index into aiImports, so the array must have a slot for
    // each.
    for (const EImportOutcome eOutcome : AllImportOutcomes()) {
        metrics.Sample(std::string("result=\"") + ImportOutcomeName(eOutcome) + "\"",
                       std::to_string(state.aiImports[static_cast<std::size_t>(eOutcome)]));
    }
    metrics.Family("korvelwall_problems", "gauge", "Problems open now, by kind.");
    for (const EProblemKind eKind : AllProblemKinds()) {
        // Kinds with no open problem are written as 0, so a series falls back to 0 when its last
        // problem closes instead of vanishing.
        const auto iOpen = std::count_if(state.aProblem.begin(), state.aProblem.end(),
                                         [eKind](const CProblem& p) { return p.eKind == eKind; });
        metrics.Sample(std::string("kind=\"") + ProblemKindName(eKind) + "\"",
                       std::to_string(iOpen));
    }
    return std::move(metrics).Text();
}
