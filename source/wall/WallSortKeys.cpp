/*
 * Turns kWallSortKeys into SQL lists: ListKeys joins what a per-key function returns, and the two
 * public functions differ only in the one they pass.
 */
#include "wall/WallSortKeys.h"

#include <boost/format.hpp>

namespace {

// The keys, each as keyToSql writes it, separated by commas.
template <class KeyToSql> std::string ListKeys(KeyToSql keyToSql) {
    std::string sSql;
    for (const SWallSortKey& key : kWallSortKeys) {
        if (!sSql.empty()) {
            sSql += ", ";
        }
        sSql += keyToSql(key);
    }
    return sSql;
}

std::string ValueTerm(const SWallSortKey& key) {
    const std::string sColumn(key.sColumn);
    return key.ePart == EKeyPart::Initial ? (boost::format("substr(%1%, 1, 1)") % sColumn).str()
                                          : sColumn;
}

std::string OrderByTerm(const SWallSortKey& key) {
    // A Declared key gets no COLLATE, which leaves SQLite to apply the column's own collation:
    // service_id stays bare, while last_name becomes last_name COLLATE NOCASE.
    return key.eCollation == EKeyCollation::NoCase
               ? (boost::format("%1% COLLATE NOCASE") % ValueTerm(key)).str()
               : ValueTerm(key);
}

} // namespace

std::string WallOrderBySql() {
    return ListKeys(OrderByTerm);
}

std::string WallSortColumnsSql() {
    return ListKeys([](const SWallSortKey& key) { return std::string(key.sColumn); });
}
