/*
 * Reads metrics text strictly, line by line, into families with their samples, and looks up single
 * values in the result. A line reader moves one position through each line, and its steps throw
 * with the line's number and text as soon as something else stands there. The parser adds samples
 * to the family at the back of the list, while two sets covering the whole text catch families and
 * series that come again.
 */
#include "PrometheusText.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// Metric names may hold a ':', label names may not; bMetric chooses between them.
bool IsNameStart(char c, bool bMetric) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (bMetric && c == ':');
}

bool IsNameCharacter(char c, bool bMetric) {
    return IsNameStart(c, bMetric) || (c >= '0' && c <= '9');
}

// Keeps a reference to the line, so the string must outlive the reader and stay unchanged.
class CLineReader {
public:
    CLineReader(const std::string& sLine, int iLine) : m_sLine(sLine), m_iLine(iLine) {}

    [[noreturn]] void Fail(const std::string& sWhat) const {
        throw CPrometheusError("line " + std::to_string(m_iLine) + " (" + m_sLine + "): " + sWhat);
    }

    bool AtEnd() const { return m_i == m_sLine.size(); }
    // '\0' stands for the end of the line, so callers can compare without a bounds check.
    char Peek() const { return AtEnd() ? '\0' : m_sLine[m_i]; }

    std::string Name(bool bMetric) {
        if (!IsNameStart(Peek(), bMetric)) {
            Fail("a name must start here");
        }
        const std::size_t iStart = m_i;
        while (!AtEnd() && IsNameCharacter(Peek(), bMetric)) {
            ++m_i;
        }
        return m_sLine.substr(iStart, m_i - iStart);
    }

    void Expect(char c) {
        if (Peek() != c) {
            Fail(std::string("expected '") + c + "'");
        }
        ++m_i;
    }

    // Starts at the opening quote, ends behind the closing one and returns the text with its
    // escapes undone: a\"b becomes a"b.
    std::string QuotedValue() {
        Expect('"');
        std::string sValue;
        while (Peek() != '"') {
            if (AtEnd()) {
                Fail("a label value does not end");
            }
            char c = m_sLine[m_i++];
            if (c == '\\') {
                // A backslash at the end of the line gives '\0' here, which lands in the failure
                // branch.
                const char cNext = Peek();
                ++m_i;
                if (cNext == 'n') {
                    c = '\n';
                } else if (cNext == '\\' || cNext == '"') {
                    c = cNext;
                } else {
                    Fail("an escape other than \\\\, \\\" or \\n");
                }
            }
            sValue += c;
        }
        ++m_i;
        return sValue;
    }

    std::string Rest() {
        std::string sRest = m_sLine.substr(m_i);
        m_i = m_sLine.size();
        return sRest;
    }

    double Number() {
        const std::string sText = Rest();
        // These three are mapped to spellings strtod knows and skip the checks below.
        if (sText == "NaN" || sText == "+Inf" || sText == "-Inf") {
            return std::strtod(sText == "NaN" ? "nan" : sText == "+Inf" ? "inf" : "-inf", nullptr);
        }
        char* pEnd = nullptr;
        const double dValue = std::strtod(sText.c_str(), &pEnd);
        // Each test catches what the others miss: strtod stops early in "12x", skips the blank in
        // " 12", and leaves pEnd on the final NUL for an empty text. A timestamp after the value
        // is refused as well.
        if (sText.empty() || *pEnd != '\0' || sText.find_first_of(" \t") != std::string::npos) {
            Fail("the value is no number");
        }
        return dValue;
    }

private:
    const std::string& m_sLine;
    int m_iLine;
    std::size_t m_i = 0;
};

} // namespace

std::vector<CPrometheusFamily> ParsePrometheusText(const std::string& sText) {
    // Checked up front because getline returns the last line alike with or without its line feed.
    if (sText.empty() || sText.back() != '\n') {
        throw CPrometheusError("the text does not end with a line feed");
    }
    std::vector<CPrometheusFamily> aFamily;
    std::set<std::string> setFamily;
    std::set<std::string> setSeries;
    std::istringstream lines(sText);
    int iLine = 0;
    for (std::string sLine; std::getline(lines, sLine);) {
        CLineReader reader(sLine, ++iLine);
        if (sLine.starts_with("# HELP ") || sLine.starts_with("# TYPE ")) {
            // Index 2 is the first letter after "# ", so H or T.
            const bool bHelp = sLine[2] == 'H';
            reader.Expect('#');
            reader.Expect(' ');
            // Steps over the word HELP or TYPE, which is already known.
            reader.Name(false);
            reader.Expect(' ');
            const std::string sName = reader.Name(true);
            reader.Expect(' ');
            const std::string sRest = reader.Rest();
            // The same name as the last family continues it, so HELP and TYPE may come in either
            // order. Another name opens a new family, so the order a, b, a fails at the second a.
            if (aFamily.empty() || aFamily.back().sName != sName) {
                if (!setFamily.insert(sName).second) {
                    reader.Fail("the family " + sName + " comes twice");
                }
                aFamily.push_back({sName, "", "", {}});
            }
            CPrometheusFamily& family = aFamily.back();
            if (!family.aSample.empty()) {
                reader.Fail("HELP and TYPE come after the samples");
            }
            std::string& sField = bHelp ? family.sHelp : family.sType;
            if (!sField.empty()) {
                reader.Fail(bHelp ? "a second HELP" : "a second TYPE");
            }
            sField = sRest;
            if (!bHelp && sRest != "counter" && sRest != "gauge" && sRest != "histogram" &&
                sRest != "summary" && sRest != "untyped") {
                reader.Fail("an unknown type");
            }
            if (!bHelp && sRest == "counter" && !sName.ends_with("_total")) {
                reader.Fail("a counter's name must end in _total");
            }
            continue;
        }
        if (sLine.starts_with("#")) {
            reader.Fail("a comment that is neither HELP nor TYPE");
        }
        CPrometheusSample sample;
        sample.sName = reader.Name(true);
        if (reader.Peek() == '{') {
            reader.Expect('{');
            // Empty braces give no labels, and a comma after the last label is accepted.
            while (reader.Peek() != '}') {
                const std::string sLabel = reader.Name(false);
                reader.Expect('=');
                if (!sample.mapLabel.emplace(sLabel, reader.QuotedValue()).second) {
                    reader.Fail("the label " + sLabel + " comes twice");
                }
                if (reader.Peek() == ',') {
                    reader.Expect(',');
                }
            }
            reader.Expect('}');
        }
        reader.Expect(' ');
        sample.dValue = reader.Number();
        // Comparing with the last family alone is what keeps a family's samples together.
        if (aFamily.empty() || aFamily.back().sName != sample.sName ||
            aFamily.back().sType.empty() || aFamily.back().sHelp.empty()) {
            reader.Fail("a sample outside its family, or before its HELP and TYPE");
        }
        // The map is sorted by label name, so x{b="2",a="1"} and x{a="1",b="2"} give the same key
        // and count as one series.
        std::string sSeries = sample.sName;
        for (const auto& [sLabel, sValue] : sample.mapLabel) {
            sSeries += "\n" + sLabel + "=" + sValue;
        }
        if (!setSeries.insert(sSeries).second) {
            reader.Fail("the same series twice");
        }
        // Moved only now, since the key above is built from the sample's name and labels.
        aFamily.back().aSample.push_back(std::move(sample));
    }
    return aFamily;
}

double PrometheusValue(const std::vector<CPrometheusFamily>& aFamily, const std::string& sName,
                       const std::map<std::string, std::string>& mapLabel) {
    for (const auto& family : aFamily) {
        for (const auto& sample : family.aSample) {
            // The labels must match in full: with the default empty map, a sample that has labels
            // is not found.
            if (sample.sName == sName && sample.mapLabel == mapLabel) {
                return sample.dValue;
            }
        }
    }
    throw CPrometheusError("no sample " + sName);
}
