/*
 * Checks that sort keys, compared byte by byte, order values as SQLite does. SQLite itself is the
 * judge: the values are SQL expressions, and the results come from ORDER BY and substr rather than
 * from a list of expected answers. The first test compares pairs under both collations, the second
 * holds the key of an initial against the key of what substr returns, and the third does the same
 * for the bare first character.
 */
#include "wall/SortKey.h"
#include "TempFolder.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct PairCase {
    const char* sA; // SQL expressions
    const char* sB;
};

// Two sorts of the pair that differ only in how ties are broken tell less, equal and greater.
int SQLiteOrder(sqlite::connection& conn, const PairCase& pair, const char* sCollation) {
    // Returns which of the two values sorts first, 0 for sA and 1 for sB. The tie-break on k
    // decides only when the collation finds them equal.
    const auto firstOf = [&](const char* sTieBreak) {
        sqlite::query q_select(conn, std::string("SELECT k FROM (SELECT 0 AS k, ") + pair.sA +
                                         " AS v UNION ALL SELECT 1, " + pair.sB +
                                         ") ORDER BY v COLLATE " + sCollation + ", k " + sTieBreak +
                                         " LIMIT 1");
        return q_select.begin()->column<int>(0);
    };
    // For 'a' and 'A' under NOCASE the two sorts give 0 and 1, so the values are equal. For 2 and
    // 1.5 both give 1, so the first value is the greater.
    const int iFirst = firstOf("ASC");
    return iFirst != firstOf("DESC") ? 0 : (iFirst == 0 ? -1 : 1);
}

int KeyOrder(const std::vector<unsigned char>& aKeyA, const std::vector<unsigned char>& aKeyB) {
    // Vectors compare byte by byte as unsigned numbers, and a key that is the start of another is
    // the lesser.
    return aKeyA < aKeyB ? -1 : (aKeyB < aKeyA ? 1 : 0);
}

// True only for a longer key, so equal keys do not count: {1, 2, 3} begins with {1, 2} but not
// with {1, 2, 3}. The size check also keeps std::equal from reading past the end of aKey.
bool BeginsWith(const std::vector<unsigned char>& aKey, const std::vector<unsigned char>& aStart) {
    return aKey.size() > aStart.size() && std::equal(aStart.begin(), aStart.end(), aKey.begin());
}

TEST(SortKeyTest, ItsBytesOrderValuesAsSQLiteSortsThem) {
    // SQLite sorts NULL first, then numbers, text and blobs. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so a key made by converting it would wrongly tie with
    // 9007199254740992.0. NOCASE folds only ASCII capitals, to small letters: '_' (95) sorts after
    // 'Z' (90) in BINARY but before it in NOCASE, where 'Z' counts as 122. NOCASE also stops at a
    // NUL byte and then goes by length, so 'Ab', NUL, 'c' ties with 'AB', NUL, 'd'.
    const PairCase cases[] = {
        {"NULL", "NULL"},
        {"NULL", "-9223372036854775808"},
        {"NULL", "-1e300"},
        {"NULL", "''"},
        {"NULL", "x''"},
        {"1", "1.0"},
        {"2", "1.5"},
        {"0", "0.5"},
        {"-1", "-0.5"},
        {"-0.0", "0"},
        {"-1e-300", "-2e-300"},
        {"9007199254740993", "9007199254740992.0"},
        {"9007199254740993", "9007199254740994.0"},
        {"-9007199254740993", "-9007199254740992.0"},
        {"9223372036854775807", "9223372036854775807.0"},
        {"9223372036854775807", "9.2e18"},
        {"-9223372036854775808", "-9223372036854775808.0"},
        {"-9223372036854775807", "-9223372036854775808.0"},
        {"9223372036854775807", "1e300"},
        {"-9223372036854775808", "-1e300"},
        {"1e19", "1e20"},
        {"-1e19", "-1e20"},
        {"3", "'3'"},
        {"1e300", "''"},
        {"'a'", "'A'"},
        {"'a'", "'B'"},
        {"'_'", "'Z'"},
        {"'['", "'a'"},
        {"'É'", "'é'"},
        {"'Ab'", "'abc'"},
        {"''", "'a'"},
        {"'Smithson'", "'SMITHSON'"},
        {"'Smithsonian'", "'Smithsonia'"},
        {"'Ab' || char(0) || 'c'", "'AB' || char(0) || 'd'"},
        {"'Ab' || char(0) || 'c'", "'AB' || char(0)"},
        {"'Ab' || char(0)", "'AB'"},
        {"'Ab' || char(0)", "'ABc'"},
        {"'Ab' || char(0) || 'c'", "'Abc'"},
        {"'Ab' || char(0)", "'Ab' || char(1)"},
        {"'zzz'", "x'00'"},
        {"x'41'", "x'61'"},
        {"x'00'", "x'0000'"},
        {"x'0001'", "x'00'"},
        {"x'00'", "x''"},
    };
    CTempFolder folder;
    sqlite::connection conn(folder / "values.sl3");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.sA) + " against " + testCase.sB);
        sqlite::query q_select(conn, std::string("SELECT ") + testCase.sA + ", " + testCase.sB);
        const sqlite::row pRow = *q_select.begin();
        for (const auto& [eCollation, sCollation] :
             {std::pair(ECollation::Binary, "BINARY"), std::pair(ECollation::NoCase, "NOCASE")}) {
            SCOPED_TRACE(sCollation);
            std::vector<unsigned char> aKeyA;
            std::vector<unsigned char> aKeyB;
            AppendSortKey(aKeyA, pRow, 0, eCollation);
            AppendSortKey(aKeyB, pRow, 1, eCollation);
            EXPECT_EQ(KeyOrder(aKeyA, aKeyB), SQLiteOrder(conn, testCase, sCollation));
            // Keys are appended to one another, so none may be the start of a different one. If
            // the key of 'Ab' were the start of that of 'Abc', the bytes of the next column would
            // be compared with the 'c' and could turn the order round.
            EXPECT_FALSE(BeginsWith(aKeyA, aKeyB) || BeginsWith(aKeyB, aKeyA));
        }
    }
}

TEST(SortKeyTest, AnInitialsKeyIsTheKeyOfWhatSubstrGives) {
    // substr keeps NULL as NULL, gives the first byte of a blob, and takes a number as text, so 42
    // gives '4' and -7 gives '-'. In broken UTF-8, a byte from C0 up takes all continuation bytes
    // after it: c3a9a9a9 is one character, while 80a9 gives 80 alone.
    const char* const values[] = {
        "NULL",
        "''",
        "'a'",
        "'Abc'",
        "'Élise'",
        "'李x'",
        "char(0) || 'a'",
        "'a' || char(0)",
        "CAST(x'80a9' AS TEXT)",
        "CAST(x'c3a9a9a9' AS TEXT)",
        "CAST(x'f0' AS TEXT)",
        "CAST(x'c3' || x'00' || x'a9' AS TEXT)",
        "42",
        "-7",
        "0",
        "2.5",
        "-0.0",
        "0.5",
        "1e300",
        "-1e300",
        "1e999",
        "9223372036854775807",
        "x''",
        "x'41'",
        "x'00ff'",
    };
    CTempFolder folder;
    sqlite::connection conn(folder / "values.sl3");
    for (const char* sValue : values) {
        SCOPED_TRACE(sValue);
        sqlite::query q_select(conn,
                               std::string("SELECT ") + sValue + ", substr(" + sValue + ", 1, 1)");
        const sqlite::row pRow = *q_select.begin();
        for (const ECollation eCollation : {ECollation::Binary, ECollation::NoCase}) {
            std::vector<unsigned char> aInitialKey;
            std::vector<unsigned char> aSubstrKey;
            AppendInitialSortKey(aInitialKey, pRow, 0, eCollation);
            AppendSortKey(aSubstrKey, pRow, 1, eCollation);
            // The keys must be identical, not merely sort alike, so that either way of making them
            // can stand for the other.
            EXPECT_EQ(aInitialKey, aSubstrKey);
        }
    }
}

TEST(SortKeyTest, TheFirstCharacterOfAnyTextIsWhatSubstrGives) {
    // Text only, with characters of one to four bytes. In 'A' followed by 80 the first character
    // is 'A' alone, as a byte below C0 takes nothing after it; c3 followed by 41 gives c3 alone,
    // as 41 is no continuation byte.
    const char* const values[] = {
        "''",
        "'a'",
        "'Élise'",
        "'李x'",
        "'😀!'",
        "char(0) || 'a'",
        "'a' || char(0)",
        "'A' || CAST(x'80' AS TEXT)",
        "CAST(x'80a9' AS TEXT)",
        "CAST(x'c3a9a9a9' AS TEXT)",
        "CAST(x'c3' || x'41' AS TEXT)",
        "CAST(x'f0' AS TEXT)",
        "CAST(x'ff80' AS TEXT)",
        "CAST(x'c3' || x'00' || x'a9' AS TEXT)",
    };
    CTempFolder folder;
    sqlite::connection conn(folder / "values.sl3");
    for (const char* sValue : values) {
        SCOPED_TRACE(sValue);
        sqlite::query q_select(conn,
                               std::string("SELECT ") + sValue + ", substr(" + sValue + ", 1, 1)");
        const sqlite::row pRow = *q_select.begin();
        // Compared as bytes, since several of these texts are not valid UTF-8.
        EXPECT_EQ(FirstCharacter(pRow.column_bytes(0)), pRow.column_bytes(1));
    }
}

} // namespace
