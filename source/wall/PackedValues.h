#pragma once

#include "sqlite/row.h"
#include "wall/ByteArena.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace sqlite {
class command;
}

// SQLite values with their types, packed back to back: a type byte, then eight bytes for a
// number or a length and the bytes for a text or blob.
class CPackedValues : boost::noncopyable {
public:
    // Packs the columns iFirst to iFirst + iCount - 1 of the row, in order, and returns where they
    // begin; the address stays valid for the life of the object.
    const unsigned char* Append(const sqlite::row& row, unsigned iFirst, unsigned iCount);

private:
    CByteArena m_arena;
    std::vector<unsigned char> m_aScratch;
};

// Reads packed values in the order they were packed.
class CPackedReader {
public:
    explicit CPackedReader(const unsigned char* pValue) : m_pValue(pValue) {}

    sqlite::datatype Type() const { return static_cast<sqlite::datatype>(*m_pValue); }
    // The value; the accessor must match its type. Bytes() serves text and blob.
    std::int64_t Integer() const;
    double Real() const;
    std::string_view Bytes() const;

    // Moves on to the value packed after this one.
    void Next();
    // Where the value begins.
    const unsigned char* Position() const { return m_pValue; }

private:
    const unsigned char* m_pValue;
};

// True when the iCount values packed at pA and at pB are the same values of the same types, bit for
// bit.
bool SamePackedValues(const unsigned char* pA, const unsigned char* pB, unsigned iCount);

// Binds the value to a parameter of the statement with its own type.
void BindValue(sqlite::command& cmd, int iParameter, const CPackedReader& value);
