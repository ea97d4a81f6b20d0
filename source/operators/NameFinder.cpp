/*
 * Searches the rolls of the conflicts for a text and describes the people found, with their wall
 * places and coming showings. The conflicts are read from the metadata first, then each roll in
 * turn, and all of it adds to one shared result. Within a roll, a first query collects only row
 * ids and places, so that the full details are read just for the people who will be listed. A
 * database that fails leaves a note in the result, and the search goes on with the next.
 */
#include "operators/NameFinder.h"

#include "database/ConflictRows.h"
#include "database/Database.h"
#include "database/DatabaseNames.h"
#include "operators/RollDisplay.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace {

// A person whose row matched, and where it stands in the listing.
struct SMatch {
    std::optional<std::int64_t> iPlace;
    std::int64_t iRowId = 0;

    // By place, people without one last, then in roll order.
    bool operator<(const SMatch& other) const {
        // false sorts before true, so !iPlace puts people with a place first: place 3, then place
        // 7, then those without one. value_or(0) only fills the slot for the latter, whom the row
        // id then orders.
        return std::make_tuple(!iPlace, iPlace.value_or(0), iRowId) <
               std::make_tuple(!other.iPlace, other.iPlace.value_or(0), other.iRowId);
    }
};

// The text as a LIKE pattern for what starts with it, with "\" as the escape character.
std::string StartsWithPattern(const std::string& sText) {
    // "O_B" becomes "O\_B%", so the underscore matches only itself. The query must name the
    // backslash in its escape clause, as Matches does.
    std::string sPattern;
    for (const char c : sText) {
        if (c == '%' || c == '_' || c == '\\') {
            sPattern += '\\';
        }
        sPattern += c;
    }
    return sPattern + '%';
}

// The whole text has to be one number that fits 64 bits: "12a", "+5" and a number too large all
// give empty, while "-5" is taken.
std::optional<std::int64_t> WholeNumber(const std::string& sText) {
    std::int64_t iValue = 0;
    const auto [pEnd, error] = std::from_chars(sText.data(), sText.data() + sText.size(), iValue);
    if (error != std::errc() || pEnd != sText.data() + sText.size()) {
        return std::nullopt;
    }
    return iValue;
}

// Serves for one search: Find moves the result out of m_search, so it must not be called a second
// time.
class CNameFinder {
public:
    CNameFinder(const CServerPaths& paths, const std::string& sText,
                const boost::posix_time::ptime& from, int iDays, int iBusyTimeoutMilliseconds)
        : m_paths(paths), m_from(from), m_iDays(iDays),
          m_iBusyTimeoutMilliseconds(iBusyTimeoutMilliseconds) {
        m_search.sText = boost::algorithm::trim_copy(sText);
    }

    CNameSearch Find() {
        // An empty text would become the pattern "%", which matches every last name.
        if (m_search.sText.empty()) {
            return std::move(m_search);
        }
        std::vector<std::shared_ptr<CDatabaseConflict>> apConflict;
        // The connection is local to this function and closes when it returns. apConflict is
        // outside it, so the conflicts gathered before a failure are still searched.
        Try(CDatabase::kMetadataFileName, [&] {
            const auto pMetadata = Open(CDatabase::kMetadataFileName);
            if (!pMetadata) {
                return;
            }
            ReadConflictRows(
                *pMetadata, [&](auto pConflict) { apConflict.push_back(std::move(pConflict)); },
                [&](const CDatabaseConflict& refused) {
                    m_search.asUnreadable.push_back("conflict " + refused.name + ": " +
                                                    kConflictOutsideFolder);
                });
        });
        // The rolls are read once the metadata is closed.
        for (const auto& pConflict : apConflict) {
            Try("conflict " + pConflict->name,
                [&] { FindInRoll(pConflict->name, pConflict->database_file); });
        }
        return std::move(m_search);
    }

private:
    // Keeps one failing database from ending the whole search: the exception becomes a note that
    // starts with sWhat. What read had added to the result before it threw stays there.
    template <class Read> void Try(const std::string& sWhat, Read read) {
        try {
            read();
        } catch (const std::exception& e) {
            m_search.asUnreadable.push_back(sWhat + ": " + e.what());
        }
    }

    // Only reads; empty, with the reason noted, when the file is not there.
    std::unique_ptr<sqlite::connection> Open(const std::string& sDatabaseFile) {
        const std::string sPath = m_paths.sDatabaseFolder + "/" + sDatabaseFile;
        // The reason is noted here, so a caller that gets null just returns. Failures of the
        // opening itself are thrown and noted by Try.
        if (const auto sUnreadable = UnreadableDatabaseFile(m_paths.sDatabaseFolder, sPath)) {
            m_search.asUnreadable.push_back(*sUnreadable);
            return nullptr;
        }
        auto pConnection = std::make_unique<sqlite::connection>(
            sPath, sqlite::open_mode::read_only_leaving_no_file);
        pConnection->busy_timeout(m_iBusyTimeoutMilliseconds);
        return pConnection;
    }

    // Adds one roll's matches to the result. An exception leaves before the commit, and the
    // transaction then ends as the connection closes.
    void FindInRoll(const std::string& sConflict, const std::string& sDatabaseFile) {
        const auto pRoll = Open(sDatabaseFile);
        if (!pRoll) {
            return;
        }
        sqlite::connection& roll = *pRoll;
        // The people, the wall and the schedule as they stood together at one moment.
        roll.exec("begin");
        std::vector<SMatch> aMatch = Matches(roll);
        // The limit covers all conflicts together, so earlier ones use up the room: with 48 people
        // found and 5 matches here, 2 are listed and 3 go to iMore. aFound never grows past the
        // limit, so the subtraction cannot wrap around.
        const std::size_t nRoom = kMostNamesFound - m_search.aFound.size();
        const std::size_t nListed = std::min(nRoom, aMatch.size());
        m_search.iMore += static_cast<std::int64_t>(aMatch.size() - nListed);
        if (nListed == 0) {
            roll.exec("commit");
            return;
        }
        // Only the people to be listed need to be in order; the rest have been counted already.
        std::partial_sort(aMatch.begin(), aMatch.begin() + static_cast<std::ptrdiff_t>(nListed),
                          aMatch.end());
        const CDisplayRule rule = ReadDisplayRule(roll);
        const std::vector<CDisplayDay> aDay = ReadDisplayDays(roll);
        // The column order is fixed by the reads below: 0 the id, 1 the service number, 2 the
        // poppy, and from 3 on the four names as FullName expects them. For a person without a
        // wall row poppy_id is null, and the test gives 0.
        sqlite::query q_person(roll, "select n.id, n.service_id, w.poppy_id is not null and "
                                     "w.poppy_id <> 0, n.last_name, n.first_name, n.second_name, "
                                     "n.third_name from nominalroll n left join wall w on "
                                     "w.nominalroll_id = n.id where n.rowid = ?1");
        for (std::size_t i = 0; i < nListed; ++i) {
            q_person.bind(1, aMatch[i].iRowId);
            const sqlite::row pRow = *q_person.begin();
            if (!pRow) {
                continue; // cannot be: the rows stand still within the transaction
            }
            CFoundName found{sConflict,
                             sDatabaseFile,
                             pRow.column<std::string>(0),
                             FullName(pRow, 3),
                             pRow.column<std::string>(1),
                             aMatch[i].iPlace,
                             pRow.column_int64(2) != 0,
                             {}};
            // Without a place there is nothing to look up in the schedule, and aShown stays empty.
            if (found.iPlace) {
                found.aShown = rule.NextShowings(aDay, *found.iPlace, m_from, m_iDays);
            }
            m_search.aFound.push_back(std::move(found));
        }
        roll.exec("commit");
    }

    // Every person who matches, with the place on the wall: one pass over the roll, which an index
    // the database has on the columns compared may shorten.
    std::vector<SMatch> Matches(sqlite::connection& roll) const {
        // The text is tried in three ways at once: "1234" can be the start of a last name, a
        // service number or an id. The conditions are joined by "or", so someone who meets several
        // is not listed once for each. The left join keeps people who have no place on the wall.
        sqlite::query q_select(roll, "select n.rowid, w.display_index from nominalroll n left join "
                                     "wall w on w.nominalroll_id = n.id where n.last_name like ?1 "
                                     "escape '\\' or n.service_id = ?2 collate nocase or "
                                     "n.id = ?3");
        q_select.bind_text(1, StartsWithPattern(m_search.sText));
        q_select.bind_text(2, m_search.sText);
        if (const auto iId = WholeNumber(m_search.sText)) {
            q_select.bind(3, *iId);
        } else {
            // A comparison with null is never true in SQL, so a text that is not a whole number
            // matches nobody by id.
            q_select.bind_null(3);
        }
        std::vector<SMatch> aMatch;
        for (const sqlite::row pRow : q_select) {
            SMatch& match = aMatch.emplace_back();
            match.iRowId = pRow.column_int64(0);
            // Null, as for someone without a wall row, or a value that is not an integer leaves
            // the place empty; column_int64 alone would turn null into 0.
            if (pRow.column_type(1) == sqlite::datatype::integer) {
                match.iPlace = pRow.column_int64(1);
            }
        }
        return aMatch;
    }

    const CServerPaths m_paths;
    const boost::posix_time::ptime m_from;
    const int m_iDays;
    const int m_iBusyTimeoutMilliseconds;
    CNameSearch m_search;
};

} // namespace

// Reads the columns iLastName to iLastName + 3, so a query must select the four names side by side
// in this order.
std::string FullName(const sqlite::row& pRow, unsigned iLastName) {
    std::string sGiven;
    for (unsigned iColumn = iLastName + 1; iColumn <= iLastName + 3; ++iColumn) {
        const std::string sName = pRow.column<std::string>(iColumn);
        if (!sName.empty()) {
            sGiven += (sGiven.empty() ? "" : " ") + sName;
        }
    }
    const std::string sLastName = pRow.column<std::string>(iLastName);
    // At most one of the two parts has text here, so joining them gives that part without a stray
    // comma, or an empty name.
    if (sGiven.empty() || sLastName.empty()) {
        return sLastName + sGiven;
    }
    return sLastName + ", " + sGiven;
}

CNameSearch FindNames(const CServerPaths& paths, const std::string& sText,
                      const boost::posix_time::ptime& from, int iDays,
                      int iBusyTimeoutMilliseconds) {
    return CNameFinder(paths, sText, from, iDays, iBusyTimeoutMilliseconds).Find();
}
