#pragma once

#include "operators/ServerState.h"
#include "operators/ServerStatus.h"

#include <map>
#include <string>
#include <vector>

// The server's metrics in Prometheus's text exposition format, for the node exporter's textfile
// collector: whether it runs, its start and last pass, per conflict what its roll database holds
// and its change counters and when a file was last imported into it (by database file name in
// mapLastImport), the tries of imports by how they ended and the open problems by kind. Every
// family has its HELP and TYPE lines; a value that could not be read has no sample.
std::string MetricsText(const CServerState& state, const std::vector<CConflictStatus>& aConflict,
                        const std::map<std::string, CStateClock::time_point>& mapLastImport);
