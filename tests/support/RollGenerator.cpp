/*
 * Makes a roll of people from a count, a seed and a kind of values, and writes it as CSV or as
 * database rows together with older wall rows. Both outputs go through ForEachPerson, which starts
 * a new maker from the same seed, so they hold the same people in the same order. All of a maker's
 * draws come from one stream: adding, dropping or reordering a draw changes the people after it.
 * The wall draws from a stream of its own and leaves the people as they are.
 */
#include "RollGenerator.h"

#include "sqlite/command.h"
#include "sqlite/connection.h"
#include "sqlite/transaction.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>

#include <charconv>
#include <fstream>
#include <limits>
#include <locale>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::string_literals;

// Common names first: the skewed pick favours the front of each list.
const char* const kSurname[] = {
    "Smith",      "Jones",    "Williams",    "Brown",        "Taylor",       "Davies",
    "Wilson",     "Evans",    "Thomas",      "Johnson",      "Roberts",      "Walker",
    "Wright",     "Robinson", "Thompson",    "White",        "Hughes",       "Edwards",
    "Green",      "Hall",     "Wood",        "Harris",       "Lewis",        "Martin",
    "Jackson",    "Clarke",   "Clark",       "Turner",       "Hill",         "Scott",
    "Cooper",     "Morris",   "Ward",        "Moore",        "King",         "Watson",
    "Baker",      "Harrison", "Morgan",      "Young",        "Allen",        "Mitchell",
    "James",      "Anderson", "Phillips",    "Lee",          "Bell",         "Parker",
    "Davis",      "Campbell", "Stewart",     "Murray",       "Reid",         "Ross",
    "Kelly",      "Murphy",   "MacDonald",   "Macdonald",    "McDonald",     "MacKenzie",
    "McKenzie",   "O'Brien",  "O'Neill",     "O'Connor",     "Walsh",        "Byrne",
    "Ryan",       "Fraser",   "Grant",       "Kerr",         "Sinclair",     "Duncan",
    "Hamilton",   "Graham",   "Gordon",      "Boyd",         "Cameron",      "Henderson",
    "Robertson",  "Ferguson", "Paterson",    "Douglas",      "Forbes",       "Fitzgerald",
    "FitzGerald", "de Lacy",  "De Lacy",     "van der Berg", "Van der Berg", "Le Fevre",
    "Lefevre",    "St. John", "Smith-Jones", "Llewellyn",    "Pryce",        "Rees",
    "Vaughan",    "Owen",     "Griffiths",   "Lloyd",        "Jenkins",      "Price",
    "Bevan",      "Howells",  "Nguyen",      "Kowalski",     "Schmidt",      "Müller",
    "Østergaard", "Ó Briain", "Zammit",      "Yates",
};

// Order matters here as well, because PickSkewed is used. The accented names give initials of more
// than one byte.
const char* const kGivenName[] = {
    "John",      "William", "George",   "James",    "Thomas",    "Charles", "Frederick", "Arthur",
    "Albert",    "Henry",   "Robert",   "Edward",   "Joseph",    "Alfred",  "Harold",    "Walter",
    "Ernest",    "Herbert", "Harry",    "Richard",  "Samuel",    "David",   "Frank",     "Sidney",
    "Percy",     "Leonard", "Stanley",  "Reginald", "Cecil",     "Edwin",   "Francis",   "Hugh",
    "Patrick",   "Michael", "Daniel",   "Peter",    "Alexander", "Andrew",  "Archibald", "Donald",
    "Duncan",    "Angus",   "Ian",      "Ivor",     "Evan",      "Gwilym",  "Owen",      "Victor",
    "Horace",    "Wilfred", "Norman",   "Leslie",   "Clarence",  "Bertram", "Mary",      "Margaret",
    "Elizabeth", "Annie",   "Florence", "Edith",    "Alice",     "Ellen",   "Emily",     "Ada",
    "Ethel",     "Dorothy", "Agnes",    "Jessie",   "Isabella",  "Jane",    "Catherine", "Elsie",
    "Kate",      "Élodie",  "Zoë",      "Ørjan",    "Ulrich",    "Quentin", "Xavier",    "Yvonne",
};

// Few surnames, many spellings: the later keys must decide among them. "_" and "[" lie between
// the capitals and the small letters, so folding the wrong way shows.
const std::string kAwkwardSurname[] = {
    "Smith",    "SMITH",       "smith",     "sMITH",     "Smith ",  " Smith",
    "Smithson", "Smith-Jones", "MacDonald", "Macdonald", "O'Brien", "de Lacy",
    "De Lacy",  "A",           "a",         "_x",        "[y",      "Zz",
};
// Holds pairs that differ only in case, one of them ("Élise", "élise") in a letter outside ASCII.
const std::string kAwkwardGivenName[] = {
    "John", "john",  "JOHN",  "J",   "j.", "Jack", "Anne", "anne",
    "Ann",  "Élise", "élise", "Zoë", "_a", "[b",   "Z",    "z",
};
// "100" comes before "20" as text but after it as a number, and "A1 " differs from "A1" only by a
// blank.
const std::string kAwkwardServiceId[] = {"A1", "a1", "100", "20", "B7", "b7", "A1 ", "0042"};
// Folding that knows only ASCII keeps "Émile" and "émile" apart.
const std::string kNonAscii[] = {"Ødegård", "ødegård", "Émile", "émile",  "Ñúñez",
                                 "Żółć",    "李",      "ß",     "Straße", "İlker"};
// These stay text when bound. "7" has counterparts in kInteger and kReal, so one number can turn
// up in three types.
const std::string kNumericText[] = {"123", "0042", "3.0", "-1", "7", "1e3"};
// The s suffix keeps the bytes after the NUL; as plain literals the first and the last would both
// end at "Ab".
const std::string kWithNul[] = {"Ab\0c"s, "AB\0d"s, "ab\0"s, "Ab"s};
// 9007199254740993 is 2^53 + 1, which a double cannot hold. kReal has 2^53, so the two look equal
// once the integer is converted to double.
const std::int64_t kInteger[] = {0,
                                 7,
                                 -3,
                                 42,
                                 9007199254740993,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
// 1e20 and 9.3e18 lie above the largest 64-bit integer, about 9.22e18, so converting them to one
// would overflow.
const double kReal[] = {2.5, -0.0, 3.0, 7.0, 1e20, 9007199254740992.0, -7.25, 9.3e18, -1e300};
// "A" is in the surname pool as text too; there only the type tells the two apart.
const std::string kBlob[] = {"\x00\x01"s, "\xff"s, "A"s, ""s, "a\x00"s};

// Far above any row number, with room left to add one without overflow. Half of it, 2^61, is where
// the leavers' ids start for awkward values.
constexpr std::int64_t kLargeId = std::int64_t{1} << 62;

class CRandom {
public:
    explicit CRandom(std::uint64_t nSeed) : m_engine(nSeed) {}

    // Plain modulo rather than a distribution, whose results the standard leaves open: the
    // same seed gives the same roll with every standard library.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(m_engine() % n); }
    // Percent(35) is true for the draws 0 to 34. Each call uses up a draw, whatever its result.
    bool Percent(unsigned nPercent) { return Below(100) < nPercent; }
    template <class T, std::size_t N> const T& Pick(const T (&aItem)[N]) { return aItem[Below(N)]; }
    // Favours the front of the list.
    template <class T, std::size_t N> const T& PickSkewed(const T (&aItem)[N]) {
        // The top 53 bits give a fraction from 0 to below 1, and squaring pulls it towards 0: 0.5
        // becomes 0.25, so in a list of 80 half the picks fall on the first 20. The index stays
        // below N.
        const double dUniform = static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
        return aItem[static_cast<std::size_t>(dUniform * dUniform * N)];
    }

private:
    std::mt19937_64 m_engine;
};

// The first UTF-8 character: its lead byte and the continuation bytes after it.
std::string FirstCharacter(const std::string& sText) {
    // Starting at 1 takes the lead byte unseen; an empty text still gives an empty result.
    // "Élodie" gives the two bytes of "É", where a single byte would be broken UTF-8.
    std::size_t nBytes = 1;
    while (nBytes < sText.size() && (static_cast<unsigned char>(sText[nBytes]) & 0xC0) == 0x80) {
        ++nBytes;
    }
    return sText.substr(0, nBytes);
}

// Makes people one after another. A person depends on the draws before it, and an awkward id also
// on the ids given so far, so Make has to be called for 0, 1, 2 and so on to repeat a roll.
class CPersonMaker {
public:
    CPersonMaker(std::uint64_t nSeed, ERollValues eValues) : m_random(nSeed), m_eValues(eValues) {}

    SRollPerson Make(std::size_t iPerson) {
        return m_eValues == ERollValues::Realistic ? MakeRealistic(iPerson) : MakeAwkward(iPerson);
    }

private:
    SRollPerson MakeRealistic(std::size_t iPerson) {
        SRollPerson person;
        // Ids run from 1 without gaps; AddLeavers counts on that to find unused ones.
        person.id = static_cast<std::int64_t>(iPerson + 1);
        person.service_id = ServiceNumber();
        std::string sLastName = m_random.PickSkewed(kSurname);
        // The classic locale changes ASCII letters alone, so "Müller" becomes "MüLLER" and its
        // UTF-8 bytes stay whole. The 1 percent for small letters applies to the names not already
        // in capitals.
        if (m_random.Percent(2)) {
            boost::to_upper(sLastName, std::locale::classic());
        } else if (m_random.Percent(1)) {
            boost::to_lower(sLastName, std::locale::classic());
        }
        person.last_name = sLastName;
        // Gives one name to 35 percent, two to about 45 (70 percent of the other 65) and three to
        // about 20.
        const std::size_t nGiven = m_random.Percent(35) ? 1 : (m_random.Percent(70) ? 2 : 3);
        // Separate statements fix the order of the draws; as arguments of one call their order
        // would be left to the compiler.
        person.first_name = GivenName();
        person.second_name = nGiven >= 2 ? GivenName() : std::string();
        person.third_name = nGiven >= 3 ? GivenName() : std::string();
        return person;
    }

    std::string GivenName() {
        std::string sName = m_random.PickSkewed(kGivenName);
        // 12 percent become an initial, half of them with a full stop: "J." or "J".
        if (m_random.Percent(12)) {
            return FirstCharacter(sName) + (m_random.Percent(50) ? "." : "");
        }
        return m_random.Percent(1) ? boost::to_lower_copy(sName, std::locale::classic()) : sName;
    }

    std::string ServiceNumber() {
        const std::size_t iFormat = m_random.Below(100);
        // From 1000 to 9999999, so four to seven digits. The cut to four below is therefore full
        // length, while a cut to five may leave four. Drawn before the format is looked at, so
        // even an empty number uses it up.
        const std::string sDigits = std::to_string(1000 + m_random.Below(9999000));
        // The limits add up: 50 percent bare digits, 20 with a prefix, 15 with "S/", 10 with a
        // final "A", and the last 5 have no number.
        if (iFormat < 50) {
            return sDigits;
        }
        if (iFormat < 70) {
            static const char* const kPrefix[] = {"NX", "VX", "QX", "WX", "SX", "TX"};
            return m_random.Pick(kPrefix) + sDigits.substr(0, 5);
        }
        if (iFormat < 85) {
            return "S/" + sDigits.substr(0, 4);
        }
        if (iFormat < 95) {
            return sDigits.substr(0, 5) + "A";
        }
        return std::string();
    }

    SRollPerson MakeAwkward(std::size_t iPerson) {
        SRollPerson person;
        person.id = AwkwardId(iPerson);
        person.service_id = AwkwardValue(kAwkwardServiceId);
        person.last_name = AwkwardValue(kAwkwardSurname);
        person.first_name = AwkwardValue(kAwkwardGivenName);
        person.second_name = AwkwardValue(kAwkwardGivenName);
        person.third_name = AwkwardValue(kAwkwardGivenName);
        return person;
    }

    std::int64_t AwkwardId(std::size_t iPerson) {
        std::int64_t iId = static_cast<std::int64_t>(iPerson + 1);
        // 15 percent repeat an id already given. The list is empty for the first person, who thus
        // skips this draw.
        if (!m_aiId.empty() && m_random.Percent(15)) {
            iId = m_aiId[m_random.Below(m_aiId.size())];
        } else if (m_random.Percent(5)) {
            iId = -iId;
        } else if (m_random.Percent(5)) {
            // Near 2^62 doubles lie hundreds apart, so neighbouring ids of this size fall together
            // if they are compared as doubles.
            iId += kLargeId;
        }
        // Repeated ids are added again, which makes them likelier to be picked once more.
        m_aiId.push_back(iId);
        return iId;
    }

    // One draw chooses the kind: 6 percent NULL, 5 empty text, 4 integer, 3 real, 2 blob, 4
    // numeric text, 8 non-ASCII, 2 with a NUL byte, and the remaining 66 come from the field's own
    // pool.
    template <std::size_t N> CRollValue AwkwardValue(const std::string (&asPool)[N]) {
        const std::size_t iKind = m_random.Below(100);
        if (iKind < 6) {
            return std::monostate();
        }
        if (iKind < 11) {
            return std::string();
        }
        if (iKind < 15) {
            return m_random.Pick(kInteger);
        }
        if (iKind < 18) {
            return m_random.Pick(kReal);
        }
        if (iKind < 20) {
            return SBlob{m_random.Pick(kBlob)};
        }
        if (iKind < 24) {
            return m_random.Pick(kNumericText);
        }
        if (iKind < 32) {
            return m_random.Pick(kNonAscii);
        }
        if (iKind < 34) {
            return m_random.Pick(kWithNul);
        }
        return m_random.Pick(asPool);
    }

    CRandom m_random;
    ERollValues m_eValues;
    std::vector<std::int64_t> m_aiId;
};

// The type is lost in the text: NULL and the empty string both give an empty field, and a blob
// gives its bytes as they are.
std::string CsvText(const CRollValue& value) {
    struct SText {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t iValue) const { return std::to_string(iValue); }
        std::string operator()(double dValue) const {
            char aText[32];
            // to_chars writes the shortest text that reads back as the same double (2.5 as "2.5",
            // 3.0 as "3"). It adds no NUL, so the returned end pointer sets the length.
            return {aText, std::to_chars(aText, aText + sizeof aText, dValue).ptr};
        }
        std::string operator()(const std::string& sValue) const { return sValue; }
        std::string operator()(const SBlob& blob) const { return blob.sBytes; }
    };
    return std::visit(SText(), value);
}

std::string CsvField(const CRollValue& value) {
    const std::string sText = CsvText(value);
    // Quotes are added only around a separator, a quote or a line break: a|b becomes "a|b", and
    // a"b becomes "a""b".
    if (sText.find_first_of("|\"\r\n") == std::string::npos) {
        return sText;
    }
    std::string sQuoted = "\"";
    for (const char c : sText) {
        sQuoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return sQuoted + "\"";
}

// Picks the bind call by the type the value holds, so unlike in the CSV the number 7 and the text
// "7" stay different.
void BindRollValue(sqlite::command& cmd, int iParameter, const CRollValue& value) {
    struct SBinder {
        sqlite::command& cmd;
        int iParameter;
        void operator()(std::monostate) const { cmd.bind_null(iParameter); }
        void operator()(std::int64_t iValue) const { cmd.bind(iParameter, iValue); }
        void operator()(double dValue) const { cmd.bind(iParameter, dValue); }
        void operator()(const std::string& sValue) const { cmd.bind_text(iParameter, sValue); }
        void operator()(const SBlob& blob) const { cmd.bind_blob(iParameter, blob.sBytes); }
    };
    std::visit(SBinder{cmd, iParameter}, value);
}

// The wall rows an earlier rebuild left: poppies on a tenth of the people, no row for a few
// newcomers, and rows of people who have left the roll since.
class CEarlierWall {
public:
    // The changed seed gives the wall draws other than the people's, yet still repeatable. OR
    // IGNORE skips a row that would break a uniqueness constraint, as a repeated id could, instead
    // of failing.
    CEarlierWall(sqlite::connection& conn, std::uint64_t nSeed, ERollValues eValues)
        : m_insert(conn, "INSERT OR IGNORE INTO wall (nominalroll_id, display_index, poppy_id, "
                         "poppy_date) VALUES (?1, ?2, ?3, ?4)"),
          m_random(nSeed ^ 0x9E3779B97F4A7C15u), m_eValues(eValues) {}

    void AddPerson(const CRollValue& id) {
        // Counted for everyone, even without a row, so a newcomer leaves a gap in the display
        // indexes.
        ++m_iDisplayIndex;
        if (const auto* piId = std::get_if<std::int64_t>(&id)) {
            const bool bPoppy = m_random.Percent(10);
            // A poppy forces a row. Of the other 90 percent, 3 in 100 get none, so about 2.7
            // percent of the people are missing from the wall.
            if (bPoppy || m_random.Percent(97)) {
                Insert(*piId, bPoppy);
            }
        }
    }

    // Call it after the last AddPerson. With realistic values the display index then equals the
    // number of people and so the highest id: after 100 people the leavers start at 101. Awkward
    // ids do not follow the count, so there the leavers start at 2^61, between the small ids and
    // the enlarged ones.
    void AddLeavers(std::size_t nLeaver) {
        const std::int64_t iFirstId =
            m_eValues == ERollValues::Realistic ? m_iDisplayIndex + 1 : kLargeId / 2;
        for (std::size_t i = 0; i < nLeaver; ++i) {
            ++m_iDisplayIndex;
            Insert(iFirstId + static_cast<std::int64_t>(i), m_random.Percent(10));
        }
    }

private:
    void Insert(std::int64_t iId, bool bPoppy) {
        m_insert.bind(1, iId);
        m_insert.bind(2, m_iDisplayIndex);
        // Without a poppy both columns are bound to NULL, so all four parameters are set afresh
        // for each row.
        BindRollValue(m_insert, 3, bPoppy ? PoppyId() : CRollValue());
        BindRollValue(m_insert, 4, bPoppy ? PoppyDate() : CRollValue());
        m_insert.execute();
    }

    CRollValue PoppyId() {
        // Advanced even when the id is then replaced by 0 or NULL, so the numbers in use can have
        // gaps.
        ++m_iPoppyId;
        if (m_eValues == ERollValues::Awkward && m_random.Percent(20)) {
            return m_random.Percent(50) ? CRollValue(std::int64_t{0}) : CRollValue();
        }
        return m_iPoppyId;
    }

    CRollValue PoppyDate() {
        // Drawn before the awkward case is decided, up to 899 days after the first day.
        const boost::gregorian::date dPlaced =
            boost::gregorian::date(2023, 1, 1) + boost::gregorian::days(m_random.Below(900));
        // Decided apart from the id, so a row may have a poppy id with an empty or NULL date, or
        // the reverse.
        if (m_eValues == ERollValues::Awkward && m_random.Percent(20)) {
            return m_random.Percent(50) ? CRollValue(std::string()) : CRollValue();
        }
        return boost::gregorian::to_iso_extended_string(dPlaced);
    }

    sqlite::command m_insert;
    CRandom m_random;
    ERollValues m_eValues;
    std::int64_t m_iDisplayIndex = 0;
    std::int64_t m_iPoppyId = 0;
};

} // namespace

// Keeps just the three settings; the people are made anew on each pass and not stored.
CRollGenerator::CRollGenerator(std::size_t nPeople, std::uint64_t nSeed, ERollValues eValues)
    : m_nPeople(nPeople), m_nSeed(nSeed), m_eValues(eValues) {}

void CRollGenerator::ForEachPerson(const std::function<void(const SRollPerson&)>& visit) const {
    CPersonMaker maker(m_nSeed, m_eValues);
    for (std::size_t iPerson = 0; iPerson < m_nPeople; ++iPerson) {
        // The person is a temporary, so visit must copy what it wants to keep after it returns.
        visit(maker.Make(iPerson));
    }
}

void CRollGenerator::WriteCsv(const std::string& sPath) const {
    // Binary mode keeps '\n' as one byte on every platform.
    std::ofstream file(sPath, std::ios::binary | std::ios::trunc);
    file << "id|service_id|last_name|first_name|second_name|third_name\n";
    ForEachPerson([&file](const SRollPerson& person) {
        file << CsvField(person.id) << '|' << CsvField(person.service_id) << '|'
             << CsvField(person.last_name) << '|' << CsvField(person.first_name) << '|'
             << CsvField(person.second_name) << '|' << CsvField(person.third_name) << '\n';
    });
    // Closing flushes the buffer, and a stream's error state persists, so this one check after it
    // also covers the writes before.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + sPath);
    }
}

void CRollGenerator::FillDatabase(sqlite::connection& conn) const {
    sqlite::transaction guard(conn);
    {
        // The inner block ends the life of both prepared statements before the commit.
        sqlite::command insert(conn, "INSERT INTO nominalroll (id, service_id, last_name, "
                                     "first_name, second_name, third_name) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        CEarlierWall wall(conn, m_nSeed, m_eValues);
        ForEachPerson([&](const SRollPerson& person) {
            int iParameter = 0;
            // This order has to match the column list of the INSERT. SQLite numbers parameters
            // from 1, hence the increment before use.
            for (const CRollValue* pValue :
                 {&person.id, &person.service_id, &person.last_name, &person.first_name,
                  &person.second_name, &person.third_name}) {
                BindRollValue(insert, ++iParameter, *pValue);
            }
            insert.execute();
            wall.AddPerson(person.id);
        });
        // One leaver for every 50 people and one more: 1000 people give 21, and an empty roll
        // still gives 1.
        wall.AddLeavers(m_nPeople / 50 + 1);
    }
    // Reached only when no insert has thrown, so a failed fill is not committed.
    guard.commit();
}
