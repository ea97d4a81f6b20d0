#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A strict reader of Prometheus's text exposition format (version 0.0.4), as the node exporter's
// textfile collector takes it: every line a HELP, a TYPE or a sample; metric and label names of
// the allowed characters; label values quoted with only \\, \" and \n escaped; each family's HELP
// and TYPE once, before its samples, and its samples together; no series twice; a known type;
// a counter's name ending in _total; values that are numbers; a line feed after the last line.
struct CPrometheusSample {
    std::string sName;
    std::map<std::string, std::string> mapLabel;
    double dValue = 0;
};

struct CPrometheusFamily {
    std::string sName;
    std::string sType;
    std::string sHelp;
    std::vector<CPrometheusSample> aSample;
};

class CPrometheusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws CPrometheusError naming the line and what is wrong with it.
std::vector<CPrometheusFamily> ParsePrometheusText(const std::string& sText);

// The value of the one sample of the family whose labels are these; throws when there is none.
double PrometheusValue(const std::vector<CPrometheusFamily>& aFamily, const std::string& sName,
                       const std::map<std::string, std::string>& mapLabel = {});
