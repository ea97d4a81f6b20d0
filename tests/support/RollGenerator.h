#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace sqlite {
class connection;
}

// The bytes of a blob, told apart from text.
struct SBlob {
    std::string sBytes;
};

// A column value as the generator makes it: NULL, an integer, a real, text or a blob.
using CRollValue = std::variant<std::monostate, std::int64_t, double, std::string, SBlob>;

// One row of nominalroll.
struct SRollPerson {
    CRollValue id;
    CRollValue service_id;
    CRollValue last_name;
    CRollValue first_name;
    CRollValue second_name;
    CRollValue third_name;
};

enum class ERollValues {
    // As a real roll arrives: ids 1 to N; surnames and given names common in the British and
    // Commonwealth rolls, favouring the common ones so that many surnames repeat; one to three
    // given names, some as initials only, a few names in capitals or small letters or with
    // letters beyond ASCII; service numbers in several formats; empty text where a name or
    // number is missing, as a CSV import leaves it.
    Realistic,
    // Everything the wall order has to get right: few surnames in many letter cases, so that the
    // initials, service_id and id decide; duplicate, negative and very large ids; NULL, empty
    // text, integers, reals, numeric text, blobs, NUL bytes and letters beyond ASCII in every
    // name and in service_id.
    Awkward,
};

// A made-up nominal roll of N people and the wall an earlier rebuild left for it: a tenth of the
// people have a poppy on it, most others a wall row without one, a few are new; and some wall
// rows belong to people who have left the roll since. The same seed gives the same roll.
class CRollGenerator {
public:
    CRollGenerator(std::size_t nPeople, std::uint64_t nSeed,
                   ERollValues eValues = ERollValues::Realistic);

    // Calls back with every person, in roll order.
    void ForEachPerson(const std::function<void(const SRollPerson&)>& visit) const;

    // The roll as an operator drops it into the drop folder: the header line
    // "id|service_id|last_name|first_name|second_name|third_name", then one line per person,
    // "|"-separated, a field in double quotes where it holds "|", a quote or a line end. A NULL is
    // written as an empty field, as CSV has no NULL.
    void WriteCsv(const std::string& sPath) const;

    // Adds the roll to nominalroll and the earlier wall to wall with prepared statements in one
    // transaction. The tables must exist.
    void FillDatabase(sqlite::connection& conn) const;

private:
    std::size_t m_nPeople;
    std::uint64_t m_nSeed;
    ERollValues m_eValues;
};
