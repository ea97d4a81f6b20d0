#pragma once

#include "platform/FileIdentity.h"

#include <optional>
#include <string>
#include <unordered_map>

// What the log last said about each entry of the drop folder that is not imported (a file without
// a mapping, a link, a pipe, a folder), so that an entry is named when it first appears or
// changes, not on every pass. A pass tells each such entry it sees; EndPass forgets the entries
// the pass did not see. Costs the same for every entry, whatever their number.
class CToldEntries {
public:
    // True when the entry is news: not told by the last pass, or told as another file or content.
    bool Tell(const std::string& sName, const std::optional<CFileIdentity>& identity);
    void EndPass();
    // Everything is news again, as after a change of the mapping.
    void Clear();

private:
    using Told = std::unordered_map<std::string, std::optional<CFileIdentity>>;
    Told m_told; // by the passes before
    Told m_seen; // by this pass
};
