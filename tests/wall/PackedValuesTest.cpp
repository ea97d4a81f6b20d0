/*
 * Checks that values packed from a query row can be bound to an insert with their type and bytes
 * unchanged. Two columns of each row of t are packed, read back and written to copy, and SQL then
 * compares the two tables.
 */
#include "wall/PackedValues.h"
#include "SqlFixture.h"
#include "TempFolder.h"
#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PackedValuesTest, ValuesBindBackWithTheirTypesAndBytes) {
    const CTempFolder folder;
    const std::string sPath = folder / "values.sl3";
    RunSql(sPath, "create table t (i, v, w); create table copy (i, v, w);"
                  "insert into t values (1, NULL, -7), (2, 2.5, 'Émile'), (3, '', x''), "
                  "(4, 'a' || char(0) || 'b', x'00FF'), (5, 9223372036854775807, NULL);");
    sqlite::connection conn(sPath);
    CPackedValues values;
    // The pointers are kept while more rows are appended, so the test also needs Append to leave
    // earlier values where they are.
    std::vector<const unsigned char*> apValues;
    {
        // The order matters, as the second loop counts its row numbers up from 1 to match i.
        sqlite::query q_select(conn, "select v, w from t order by i");
        for (const sqlite::row pRow : q_select) {
            apValues.push_back(values.Append(pRow, 0, 2));
        }
    }
    {
        sqlite::command insert(conn, "insert into copy values (?1, ?2, ?3)");
        std::int64_t iRow = 0;
        for (const unsigned char* pValues : apValues) {
            CPackedReader value(pValues);
            insert.bind(1, ++iRow);
            BindValue(insert, 2, value);
            // Moves the reader from v to w; without it v would be bound twice.
            value.Next();
            BindValue(insert, 3, value);
            insert.execute();
        }
    }
    // "is" finds NULL equal to NULL, where "=" would drop rows 1 and 5. The length is taken of a
    // blob because length() of a text stops at its first NUL: 'a', NUL, 'b' counts 1 as text but 3
    // as a blob.
    EXPECT_EQ(SelectTexts(sPath, "select group_concat(i) from t join copy using (i) "
                                 "where typeof(t.v) = typeof(copy.v) and t.v is copy.v "
                                 "and length(cast(t.v as blob)) is length(cast(copy.v as blob)) "
                                 "and typeof(t.w) = typeof(copy.w) and t.w is copy.w"),
              std::vector<std::string>{"1,2,3,4,5"});
}

} // namespace
