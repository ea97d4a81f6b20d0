#pragma once

#include "wall/PackedValues.h"

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sqlite {
class command;
class connection;
} // namespace sqlite

// The poppies on the wall before a rebuild, kept in memory with their SQLite types so that the
// rebuilt wall gives each person back exactly what the person had.
class CWallPoppies : boost::noncopyable {
public:
    // Reads every row of the main database's wall that holds a poppy_id or a poppy_date.
    explicit CWallPoppies(sqlite::connection& conn);

    // The people who have a poppy (a poppy_id neither NULL nor 0), in ascending id order.
    const std::vector<std::int64_t>& Holders() const { return m_aiHolders; }

    // The people whose poppy_id or poppy_date is not what the earlier read gave them (placed,
    // changed or taken away since), in ascending id order.
    std::vector<std::int64_t> ChangedSince(const CWallPoppies& earlier) const;

    // Binds the person's poppy_id and poppy_date, NULL for a person without a wall row, to the
    // parameters iParameter and iParameter + 1. People must be asked for in ascending id order.
    void Bind(sqlite::command& cmd, int iParameter, std::int64_t iNominalRollId);

private:
    struct SPoppy {
        std::int64_t iNominalRollId;
        const unsigned char* pValues;
    };

    CPackedValues m_values;
    std::vector<SPoppy> m_aPoppy;
    std::vector<std::int64_t> m_aiHolders;
    std::size_t m_iNext = 0;
};
