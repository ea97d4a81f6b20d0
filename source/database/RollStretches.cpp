#include "database/RollStretches.h"

#include "platform/SideBySide.h"
#include "sqlite/query.h"

#include <algorithm>
#include <thread>

SRollSpan SpanOf(sqlite::connection& conn) {
    SRollSpan span;
    {
        sqlite::query q_count(conn, "SELECT count(*) FROM main.nominalroll");
        span.nRows = static_cast<std::size_t>(q_count.begin()->column_int64(0));
    }
    // Each on its own, so that SQLite looks both up at the ends of the table.
    sqlite::query q_ends(conn, "SELECT (SELECT min(rowid) FROM main.nominalroll), "
                               "(SELECT max(rowid) FROM main.nominalroll)");
    const sqlite::row pEnds = *q_ends.begin();
    span.iFirstRowid = pEnds.column_int64(0);
    span.iLastRowid = pEnds.column_int64(1);
    return span;
}

std::vector<SRollStretch> StretchesOf(const SRollSpan& span, unsigned nReaders) {
    if (!span.IsContiguous() || span.nRows < kRowsPerReader * 2 || nReaders < 2) {
        return {{span.iFirstRowid, span.iLastRowid, 0}};
    }
    const std::size_t nStretches = std::min<std::size_t>(nReaders, span.nRows / kRowsPerReader);
    std::vector<SRollStretch> stretches;
    for (std::size_t iStretch = 0; iStretch < nStretches; ++iStretch) {
        const std::size_t iFirstRow = span.nRows * iStretch / nStretches;
        const std::size_t iEndRow = span.nRows * (iStretch + 1) / nStretches;
        stretches.push_back({span.iFirstRowid + static_cast<std::int64_t>(iFirstRow),
                             span.iFirstRowid + static_cast<std::int64_t>(iEndRow) - 1, iFirstRow});
    }
    return stretches;
}

CStretchReader::CStretchReader(const std::string& sPath)
    : sqlite::connection(sPath, sqlite::open_mode::read_only) {
    exec("PRAGMA cache_size = 16");
}

void ReadStretchesSideBySide(sqlite::connection& conn, const std::vector<SRollStretch>& stretches,
                             const std::string& sSelect,
                             const std::function<void(std::size_t, sqlite::query&)>& read) {
    const std::string sPath = conn.main_file_name();
    const std::string sStretchSql = sSelect + " WHERE rowid BETWEEN ?1 AND ?2";
    std::vector<std::function<void()>> tasks;
    for (std::size_t iStretch = 0; iStretch < stretches.size(); ++iStretch) {
        tasks.emplace_back([&, iStretch] {
            // The query goes before its connection.
            auto readOn = [&](sqlite::connection& reader) {
                sqlite::query q_stretch(reader, sStretchSql);
                q_stretch.bind(1, stretches[iStretch].iFirstRowid);
                q_stretch.bind(2, stretches[iStretch].iLastRowid);
                read(iStretch, q_stretch);
            };
            if (iStretch == 0) {
                readOn(conn);
            } else {
                CStretchReader reader(sPath);
                readOn(reader);
            }
        });
    }
    RunSideBySide(tasks);
}

unsigned ReadersForProcessors(unsigned nMost) {
    return std::clamp(std::thread::hardware_concurrency(), 1U, nMost);
}
