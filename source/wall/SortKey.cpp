#include "wall/SortKey.h"

#include "sqlite/row.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

namespace {

// Leading bytes in SQLite's order of the types; numbers beyond the 64-bit integers get their own.
enum ETag : unsigned char {
    kNull = 0x01,
    kNumberBelow = 0x02,
    kNumber = 0x03,
    kNumberAbove = 0x04,
    kText = 0x05,
    kBlob = 0x06,
};

void AppendBigEndian(std::vector<unsigned char>& aKey, std::uint64_t nValue) {
    for (int iShift = 56; iShift >= 0; iShift -= 8) {
        aKey.push_back(static_cast<unsigned char>(nValue >> iShift));
    }
}

// Integers as unsigned numbers in the same order.
std::uint64_t Ordered(std::int64_t iValue) {
    return static_cast<std::uint64_t>(iValue) ^ (std::uint64_t{1} << 63);
}

// Reals as unsigned numbers in the same order; -0 is 0.
std::uint64_t Ordered(double dValue) {
    const auto nBits = std::bit_cast<std::uint64_t>(dValue == 0 ? 0.0 : dValue);
    return (nBits >> 63) != 0 ? ~nBits : nBits | (std::uint64_t{1} << 63);
}

// A number as its integer part, then its value as a real. Both decide exactly: an integer and a
// real with the same integer part compare rightly as reals, as below 2^53 every integer converts
// exactly and above it every real is an integer, so the two are then equal.
void AppendNumber(std::vector<unsigned char>& aKey, std::int64_t iIntegerPart, double dValue) {
    aKey.push_back(kNumber);
    AppendBigEndian(aKey, Ordered(iIntegerPart));
    AppendBigEndian(aKey, Ordered(dValue));
}

void AppendReal(std::vector<unsigned char>& aKey, double dValue) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (dValue < -kTwoTo63 || dValue >= kTwoTo63) {
        aKey.push_back(dValue < 0 ? kNumberBelow : kNumberAbove);
        AppendBigEndian(aKey, Ordered(dValue));
        return;
    }
    AppendNumber(aKey, static_cast<std::int64_t>(dValue), dValue);
}

// NUL bytes doubled into 0x00 0xFF and 0x00 0x00 at the end: memcmp order, then the shorter.
void AppendBytes(std::vector<unsigned char>& aKey, unsigned char cTag, std::string_view bytes) {
    aKey.push_back(cTag);
    for (const char c : bytes) {
        aKey.push_back(static_cast<unsigned char>(c));
        if (c == '\0') {
            aKey.push_back(0xFF);
        }
    }
    aKey.push_back(0x00);
    aKey.push_back(0x00);
}

// The folded letters up to the first NUL byte, where SQLite's NOCASE stops comparing, and 0x00;
// then 0x00 for a text without NUL or else 0xFF and the count of bytes left over, since of two
// texts equal that far the longer is greater.
void AppendNoCase(std::vector<unsigned char>& aKey, std::string_view bytes) {
    aKey.push_back(kText);
    const std::size_t nLetters = std::min(bytes.find('\0'), bytes.size());
    for (std::size_t i = 0; i < nLetters; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        aKey.push_back(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c);
    }
    aKey.push_back(0x00);
    if (nLetters == bytes.size()) {
        aKey.push_back(0x00);
        return;
    }
    aKey.push_back(0xFF);
    AppendBigEndian(aKey, bytes.size() - nLetters);
}

void AppendText(std::vector<unsigned char>& aKey, std::string_view bytes, ECollation eCollation) {
    if (eCollation == ECollation::NoCase) {
        AppendNoCase(aKey, bytes);
    } else {
        AppendBytes(aKey, kText, bytes);
    }
}

} // namespace

std::string_view FirstCharacter(std::string_view text) {
    if (text.empty() || text.front() == '\0') {
        return {};
    }
    std::size_t nBytes = 1;
    if (static_cast<unsigned char>(text.front()) >= 0xC0) {
        while (nBytes < text.size() && (static_cast<unsigned char>(text[nBytes]) & 0xC0) == 0x80) {
            ++nBytes;
        }
    }
    return text.substr(0, nBytes);
}

void AppendSortKey(std::vector<unsigned char>& aKey, const sqlite::row& row, unsigned iColumn,
                   ECollation eCollation) {
    switch (row.column_type(iColumn)) {
    case sqlite::datatype::null:
        aKey.push_back(kNull);
        break;
    case sqlite::datatype::integer: {
        const std::int64_t iValue = row.column_int64(iColumn);
        AppendNumber(aKey, iValue, static_cast<double>(iValue));
        break;
    }
    case sqlite::datatype::real:
        AppendReal(aKey, row.column_double(iColumn));
        break;
    case sqlite::datatype::text:
        AppendText(aKey, row.column_bytes(iColumn), eCollation);
        break;
    case sqlite::datatype::blob:
        AppendBytes(aKey, kBlob, row.column_bytes(iColumn));
        break;
    }
}

void AppendInitialSortKey(std::vector<unsigned char>& aKey, const sqlite::row& row,
                          unsigned iColumn, ECollation eCollation) {
    switch (row.column_type(iColumn)) {
    case sqlite::datatype::null:
        aKey.push_back(kNull);
        break;
    case sqlite::datatype::integer:
    case sqlite::datatype::real:
        AppendText(aKey, FirstCharacter(row.column<std::string>(iColumn)), eCollation);
        break;
    case sqlite::datatype::text:
        AppendText(aKey, FirstCharacter(row.column_bytes(iColumn)), eCollation);
        break;
    case sqlite::datatype::blob: {
        const std::string_view bytes = row.column_bytes(iColumn);
        if (bytes.empty()) {
            aKey.push_back(kNull);
        } else {
            AppendBytes(aKey, kBlob, bytes.substr(0, 1));
        }
        break;
    }
    }
}
