#pragma once

#include <string_view>
#include <vector>

namespace sqlite {
class row;
}

enum class ECollation { Binary, NoCase };

// The first character of a text as SQLite's substr(text, 1, 1) takes it, also from malformed
// UTF-8: the first byte and, when it is the lead byte of a multi-byte character (0xC0 or above),
// the continuation bytes (0x80 to 0xBF) that follow it, however many; empty for an empty text and
// for one that begins with a NUL byte, where SQLite's text ends.
std::string_view FirstCharacter(std::string_view text);

// Appends the column's value to a sort key in a form whose byte order is SQLite's ORDER BY order
// under the collation: NULL first, then numbers by value (integers and reals compared exactly),
// then text, then blobs byte by byte. Text goes by its stored bytes, SQLite's own order in a UTF-8
// database; NOCASE folds only the ASCII capitals and, as SQLite does, ignores what follows a NUL
// byte except for the length. No value's form begins with another's,
// so keys of several columns compare column by column with memcmp, the shorter first when one
// ends.
void AppendSortKey(std::vector<unsigned char>& aKey, const sqlite::row& row, unsigned iColumn,
                   ECollation eCollation);

// Appends, in the same form, the key of the column's first character as SQLite's
// substr(value, 1, 1) gives it: the first UTF-8 character of a text or of a number's text form
// (empty text when the text is empty or begins with a NUL byte), the first byte of a blob, NULL
// for NULL and for an empty blob.
void AppendInitialSortKey(std::vector<unsigned char>& aKey, const sqlite::row& row,
                          unsigned iColumn, ECollation eCollation);
