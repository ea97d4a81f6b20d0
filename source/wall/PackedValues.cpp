/*
 * Turns the columns of a SQLite row into one run of bytes and back, so that rows can be kept,
 * compared and bound again without the statement they came from. Append builds the run in a
 * scratch buffer and stores it in the arena; a reader then steps through it by the type bytes. A
 * run carries no count of its values, so the caller must know how many were packed and not step
 * past them.
 */
#include "wall/PackedValues.h"

#include "sqlite/command.h"

#include <cstring>

namespace {

template <class T> void AppendRaw(std::vector<unsigned char>& aByte, T value) {
    unsigned char aRaw[sizeof(T)];
    std::memcpy(aRaw, &value, sizeof(T));
    aByte.insert(aByte.end(), aRaw, aRaw + sizeof(T));
}

// A number follows a one-byte type and so is seldom aligned; memcpy reads it from any address.
template <class T> T ReadRaw(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

} // namespace

const unsigned char* CPackedValues::Append(const sqlite::row& row, unsigned iFirst,
                                           unsigned iCount) {
    // Clearing keeps the capacity, so later rows seldom allocate.
    m_aScratch.clear();
    for (unsigned iColumn = iFirst; iColumn < iFirst + iCount; ++iColumn) {
        const sqlite::datatype eType = row.column_type(iColumn);
        m_aScratch.push_back(static_cast<unsigned char>(eType));
        switch (eType) {
        case sqlite::datatype::integer:
            AppendRaw(m_aScratch, row.column_int64(iColumn));
            break;
        case sqlite::datatype::real:
            AppendRaw(m_aScratch, row.column_double(iColumn));
            break;
        case sqlite::datatype::text:
        case sqlite::datatype::blob: {
            const std::string_view bytes = row.column_bytes(iColumn);
            AppendRaw(m_aScratch, static_cast<std::uint64_t>(bytes.size()));
            m_aScratch.insert(m_aScratch.end(), bytes.begin(), bytes.end());
            break;
        }
        case sqlite::datatype::null:
            break;
        }
    }
    // The row is stored in one call because two calls could land in different blocks, and Next
    // needs the values back to back.
    return m_arena.Store(m_aScratch.data(), m_aScratch.size());
}

std::int64_t CPackedReader::Integer() const {
    return ReadRaw<std::int64_t>(m_pValue + 1);
}

double CPackedReader::Real() const {
    return ReadRaw<double>(m_pValue + 1);
}

std::string_view CPackedReader::Bytes() const {
    return {reinterpret_cast<const char*>(m_pValue + 1 + sizeof(std::uint64_t)),
            static_cast<std::size_t>(ReadRaw<std::uint64_t>(m_pValue + 1))};
}

// The type gives the step: 9 bytes for a number, 1 for a null, and for the text abc 1 + 8 + 3 =
// 12.
void CPackedReader::Next() {
    switch (Type()) {
    case sqlite::datatype::integer:
    case sqlite::datatype::real:
        m_pValue += 1 + sizeof(std::int64_t);
        break;
    case sqlite::datatype::text:
    case sqlite::datatype::blob:
        m_pValue += 1 + sizeof(std::uint64_t) + Bytes().size();
        break;
    case sqlite::datatype::null:
        m_pValue += 1;
        break;
    }
}

bool SamePackedValues(const unsigned char* pA, const unsigned char* pB, unsigned iCount) {
    // Packing is deterministic: values of the same type are the same when their bytes are.
    CPackedReader a(pA);
    CPackedReader b(pB);
    for (unsigned i = 0; i < iCount; ++i) {
        if (a.Type() != b.Type()) {
            return false;
        }
        // The positions are taken before both readers move on, so that their distance is the
        // packed size, type byte included.
        const unsigned char* pValueA = a.Position();
        const unsigned char* pValueB = b.Position();
        a.Next();
        b.Next();
        const auto nBytes = static_cast<std::size_t>(a.Position() - pValueA);
        // The sizes are compared first, which keeps memcmp within the shorter value. Bits decide:
        // 0.0 and -0.0 count as different.
        if (nBytes != static_cast<std::size_t>(b.Position() - pValueB) ||
            std::memcmp(pValueA, pValueB, nBytes) != 0) {
            return false;
        }
    }
    return true;
}

void BindValue(sqlite::command& cmd, int iParameter, const CPackedReader& value) {
    switch (value.Type()) {
    case sqlite::datatype::integer:
        cmd.bind(iParameter, value.Integer());
        break;
    case sqlite::datatype::real:
        cmd.bind(iParameter, value.Real());
        break;
    case sqlite::datatype::text:
        cmd.bind_text(iParameter, value.Bytes());
        break;
    case sqlite::datatype::blob:
        cmd.bind_blob(iParameter, value.Bytes());
        break;
    case sqlite::datatype::null:
        cmd.bind_null(iParameter);
        break;
    }
}
