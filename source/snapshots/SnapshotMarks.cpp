/*
 * Keeps the marks as lines of words in a file and works out from them which snapshots the rotation
 * must spare. Read fills a value from the file; SetNewest, SetUnchangedTold, Hold and
 * ImportSucceeded change it in memory; KeptBeyond forgets stale entries and gives the names to
 * spare. None of this lasts until Write has replaced the file.
 */
#include "snapshots/SnapshotMarks.h"

#include "platform/AtomicFile.h"
#include "snapshots/SnapshotFolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* kNewest = "newest";
constexpr const char* kHeld = "held";
constexpr const char* kNone = "-";
constexpr const char* kTold = "told";

} // namespace

CSnapshotMarks CSnapshotMarks::Read(const CSnapshotFolder& folder) {
    CSnapshotMarks marks;
    std::ifstream file(folder.PathOf(kFileName));
    for (std::string sLine; std::getline(file, sLine);) {
        std::istringstream words(sLine);
        std::string sKind;
        std::string sName;
        std::string sValue;
        // A line needs three words, the second a snapshot's name. The identity is read as one
        // word, so it must hold no blank.
        if (!(words >> sKind >> sName >> sValue) || !CSnapshotFolder::TimeOf(sName)) {
            continue;
        }
        if (sKind == kNewest) {
            std::string sTold;
            words >> sTold;
            marks.m_newest = SNewest{sName, sValue, sTold == kTold};
        } else if (sKind == kHeld && (sValue == kNone || CSnapshotFolder::TimeOf(sValue))) {
            marks.m_aHeld.push_back({sName, sValue == kNone ? std::string() : sValue});
        }
    }
    return marks;
}

void CSnapshotMarks::Write(const CSnapshotFolder& folder) const {
    std::string sText;
    if (m_newest) {
        sText += std::string(kNewest) + " " + m_newest->sName + " " + m_newest->sIdentity +
                 (m_newest->bUnchangedTold ? std::string(" ") + kTold : std::string()) + "\n";
    }
    for (const SHeld& held : m_aHeld) {
        sText += std::string(kHeld) + " " + held.sName + " " +
                 (held.sNewestAtLaterImport.empty() ? kNone : held.sNewestAtLaterImport) + "\n";
    }
    const std::string sPath = folder.PathOf(kFileName);
    if (const CWriteResult written = WriteFileAtomically(sPath, sText); !written) {
        throw std::system_error(written.Error(), "write " + sPath);
    }
}

void CSnapshotMarks::SetNewest(std::string sName, std::string sIdentity) {
    m_newest = SNewest{std::move(sName), std::move(sIdentity), false};
}

void CSnapshotMarks::SetUnchangedTold() {
    if (m_newest) {
        m_newest->bUnchangedTold = true;
    }
}

void CSnapshotMarks::ImportSucceeded(const std::string& sNewest) {
    for (SHeld& held : m_aHeld) {
        // The first later import counts and the next ones leave it alone; otherwise each import
        // would start the count anew and a held snapshot might never be let go.
        if (held.sNewestAtLaterImport.empty()) {
            held.sNewestAtLaterImport = sNewest;
        }
    }
}

void CSnapshotMarks::Hold(const std::string& sName) {
    // Removed first, so a name is held once and its count starts over.
    std::erase_if(m_aHeld, [&sName](const SHeld& held) { return held.sName == sName; });
    m_aHeld.push_back({sName, {}});
}

std::set<std::string> CSnapshotMarks::KeptBeyond(const std::vector<std::string>& asName,
                                                 std::size_t nKept) {
    // asName must be the full list of the folder: a held snapshot missing from it is forgotten for
    // good.
    std::erase_if(m_aHeld, [&asName](const SHeld& held) {
        return std::find(asName.begin(), asName.end(), held.sName) == asName.end();
    });
    std::set<std::string> setKept;
    for (const SHeld& held : m_aHeld) {
        if (held.sNewestAtLaterImport.empty()) {
            setKept.insert(held.sName);
            continue;
        }
        // Gone: the rotation let it go, so at least as many were taken since.
        const auto itSince = std::find(asName.begin(), asName.end(), held.sNewestAtLaterImport);
        // Counts the snapshots behind that one: at position 6 of 10 names, 10 - 6 - 1 = 3 were
        // taken since, so the held one stays with nKept 4 and goes with nKept 3.
        if (itSince != asName.end() &&
            static_cast<std::size_t>(asName.end() - itSince - 1) < nKept) {
            setKept.insert(held.sName);
        }
    }
    return setKept;
}
