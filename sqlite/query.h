#pragma once

#include "sqlite/basic_statement.h"
#include "sqlite/row.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace sqlite {

// A statement that yields rows, walked with a single-pass iterator. Each begin() runs the
// statement again from its first row, numbering rows from 0.
class query : public detail::basic_statement {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = row;
        using difference_type = std::ptrdiff_t;
        using pointer = const row*;
        using reference = row;

        iterator() = default;
        iterator(query* owner, row current) : _row(current), _query(owner) {}

        row operator*() const { return _row; }
        const row* operator->() const { return &_row; }
        iterator& operator++() {
            _row = _query->step();
            return *this;
        }
        bool operator==(const iterator& other) const { return _row == other._row; }

    private:
        row _row;
        query* _query = nullptr;
    };

    // The statement must have at least one result column.
    query(connection& conn, const std::string& sql);

    int prepare(const std::string& sql) override;
    int reset() override;

    // The next row, or an empty row after the last; throws sqlite_error when the step fails.
    row step();

    iterator begin();
    iterator end() { return {}; }

private:
    std::uint64_t _next_row_number = 0;
};

} // namespace sqlite
