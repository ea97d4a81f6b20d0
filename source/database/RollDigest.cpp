#include "database/RollDigest.h"

#include "database/DatabaseNames.h"
#include "database/Digest.h"
#include "sqlite/query.h"

#include <bit>
#include <functional>
#include <string_view>

SRollSelect RollSelect(sqlite::connection& conn) {
    SRollSelect select{"SELECT id", 0};
    sqlite::query q_columns(conn, "SELECT name FROM pragma_table_info('nominalroll') "
                                  "WHERE lower(name) <> 'id' ORDER BY cid");
    for (const sqlite::row pRow : q_columns) {
        select.sSql += ", " + QuotedName(pRow.column<std::string>(0));
        ++select.nColumns;
    }
    select.sSql += " FROM main.nominalroll";
    return select;
}

std::uint64_t RowDigest(const sqlite::row& pRow, unsigned nColumns) {
    std::uint64_t iDigest = 0;
    for (unsigned iColumn = 1; iColumn <= nColumns; ++iColumn) {
        const sqlite::datatype eType = pRow.column_type(iColumn);
        MixDigest(iDigest, static_cast<std::uint64_t>(eType));
        switch (eType) {
        case sqlite::datatype::integer:
            MixDigest(iDigest, static_cast<std::uint64_t>(pRow.column_int64(iColumn)));
            break;
        case sqlite::datatype::real:
            MixDigest(iDigest, std::bit_cast<std::uint64_t>(pRow.column_double(iColumn)));
            break;
        case sqlite::datatype::text:
        case sqlite::datatype::blob:
            MixDigest(iDigest, std::hash<std::string_view>()(pRow.column_bytes(iColumn)));
            break;
        case sqlite::datatype::null:
            break;
        }
    }
    return iDigest;
}
