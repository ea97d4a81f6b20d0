#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Where the snapshots of one roll database lie: <database folder>/snapshots/<database file>/, one
// file per snapshot, named after the UTC time it was taken to the millisecond and its number in
// the order they were taken ("20261111T093005.123Z-000042.sl3"). The number, not the clock, tells
// which is newest, so a clock set back cannot make the rotation remove the newest. Names without
// a number ("20261111T093005.123Z.sl3", from servers before it) count as older than any numbered
// one, in the order of their times. A snapshot being written has a hidden name of its own, which
// the listing passes over. Holds paths only.
class CSnapshotFolder {
public:
    using Clock = std::chrono::system_clock;

    static constexpr const char* kFolderName = "snapshots";

    CSnapshotFolder(const std::string& sDatabaseFolder, const std::string& sDatabaseFile);

    const std::string& Path() const { return m_sPath; }
    std::string PathOf(const std::string& sName) const { return m_sPath + "/" + sName; }
    // Where a file of the folder is written before it takes its name.
    std::string PartialPathOf(const std::string& sName) const;

    // The name of a snapshot taken at the time, numbered one above the newest in the folder.
    std::string NewName(Clock::time_point when) const;

    // The snapshots' names in the order they were taken, oldest first; none when the folder is
    // missing.
    std::vector<std::string> Names() const;

    // Removes the snapshots older than the newest nKept but those in setKeptBeyond, and what a
    // snapshot that did not finish left behind. A file that cannot be removed is logged as a
    // warning.
    void Thin(std::size_t nKept, const std::set<std::string>& setKeptBeyond) const;

    static std::string NameOf(Clock::time_point when, std::uint64_t iNumber);
    // The time a snapshot's name tells; nothing for any other name.
    static std::optional<Clock::time_point> TimeOf(const std::string& sName);
    // The number a snapshot's name tells, 0 for a name without one; nothing for any other name.
    static std::optional<std::uint64_t> NumberOf(const std::string& sName);

private:
    std::string m_sPath;
};
