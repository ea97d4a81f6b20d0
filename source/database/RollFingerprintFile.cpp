#include "database/RollFingerprintFile.h"

#include "database/RollDigest.h"
#include "database/RollStretches.h"
#include "platform/AtomicFile.h"
#include "platform/TempFile.h"
#include "sqlite/connection.h"
#include "sqlite/query.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using SPerson = CRollFingerprint::SPerson;

// The people read from the file at a time.
constexpr std::size_t kPeoplePerRead = 4096;

std::system_error LastError(const std::string& sWhat) {
    return {std::error_code(errno, std::system_category()), sWhat};
}

void ReadPeople(int fd, std::size_t iFirst, SPerson* pPeople, std::size_t nPeople) {
    auto* pNext = reinterpret_cast<char*>(pPeople);
    std::size_t nLeft = nPeople * sizeof(SPerson);
    auto iOffset = static_cast<off_t>(iFirst * sizeof(SPerson));
    while (nLeft > 0) {
        const ssize_t nRead = ::pread(fd, pNext, nLeft, iOffset);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead <= 0) {
            if (nRead == 0) {
                errno = EIO;
            }
            throw LastError("read the roll's fingerprint");
        }
        pNext += nRead;
        nLeft -= static_cast<std::size_t>(nRead);
        iOffset += nRead;
    }
}

// The people of the file from one of them on, in blocks.
class CPersonCursor {
public:
    CPersonCursor(int fd, std::size_t iFirst, std::size_t nPeople)
        : m_fd(fd), m_iNext(iFirst), m_nPeople(nPeople) {
        Fill();
    }

    // Nothing past the last person.
    const SPerson* Current() const {
        return m_iInBlock < m_aBlock.size() ? &m_aBlock[m_iInBlock] : nullptr;
    }
    void Next() {
        if (++m_iInBlock == m_aBlock.size()) {
            Fill();
        }
    }

private:
    void Fill() {
        m_aBlock.resize(std::min(kPeoplePerRead, m_nPeople - m_iNext));
        ReadPeople(m_fd, m_iNext, m_aBlock.data(), m_aBlock.size());
        m_iNext += m_aBlock.size();
        m_iInBlock = 0;
    }

    int m_fd;
    std::size_t m_iNext;
    std::size_t m_nPeople;
    std::vector<SPerson> m_aBlock;
    std::size_t m_iInBlock = 0;
};

// The place of the first person whose id is iId or above.
std::size_t LowerBound(int fd, std::size_t nPeople, std::int64_t iId) {
    std::size_t iLow = 0;
    std::size_t iHigh = nPeople;
    while (iLow < iHigh) {
        const std::size_t iMiddle = iLow + (iHigh - iLow) / 2;
        SPerson person{};
        ReadPeople(fd, iMiddle, &person, 1);
        if (person.iId < iId) {
            iLow = iMiddle + 1;
        } else {
            iHigh = iMiddle;
        }
    }
    return iLow;
}

// The ids a stretch of the new roll stands for among the people of the roll as read: from its
// first id on (all below it for the first stretch) up to the first id of the next stretch.
struct SStretchIds {
    std::optional<std::int64_t> iFirstId; // none for the first stretch
    std::optional<std::int64_t> iEndId;   // none for the last
};

struct SStretchCount {
    bool bInOrder = true;
    std::int64_t nRows = 0;
    std::int64_t iAdded = 0;
    std::int64_t iRemoved = 0;
    std::int64_t iChanged = 0;
};

// Walks the stretch's rows from its query and the people of the roll as read with the same ids
// side by side, both in id order, pairing the rows of an id first with first as the count in
// memory does.
SStretchCount CountStretch(sqlite::query& q_select, unsigned nColumns, const SStretchIds& stretch,
                           int fd, std::size_t nPeople) {
    SStretchCount count;
    CPersonCursor before(fd, stretch.iFirstId ? LowerBound(fd, nPeople, *stretch.iFirstId) : 0,
                         nPeople);
    auto isBefore = [&before](std::optional<std::int64_t> iId) {
        const SPerson* pPerson = before.Current();
        return pPerson != nullptr && (!iId || pPerson->iId < *iId);
    };
    std::optional<std::int64_t> iLastId;
    for (const sqlite::row pRow : q_select) {
        if (pRow.column_type(0) != sqlite::datatype::integer) {
            count.bInOrder = false;
            return count;
        }
        const std::int64_t iId = pRow.column_int64(0);
        if ((iLastId && iId <= *iLastId) || (stretch.iEndId && iId >= *stretch.iEndId)) {
            count.bInOrder = false;
            return count;
        }
        iLastId = iId;
        ++count.nRows;
        for (; isBefore(iId); before.Next()) {
            ++count.iRemoved;
        }
        if (const SPerson* pPerson = before.Current(); pPerson != nullptr && pPerson->iId == iId) {
            count.iChanged += pPerson->iDigest != RowDigest(pRow, nColumns) ? 1 : 0;
            before.Next();
        } else {
            ++count.iAdded;
        }
    }
    for (; isBefore(stretch.iEndId); before.Next()) {
        ++count.iRemoved;
    }
    return count;
}

// The ids each stretch stands for; nothing when a stretch's first id is not an integer.
std::optional<std::vector<SStretchIds>> IdsOf(sqlite::connection& conn,
                                              const std::vector<SRollStretch>& stretches) {
    std::vector<SStretchIds> ids(stretches.size());
    sqlite::query q_id(conn, "SELECT id FROM main.nominalroll WHERE rowid = ?1");
    for (std::size_t iStretch = 1; iStretch < stretches.size(); ++iStretch) {
        q_id.bind(1, stretches[iStretch].iFirstRowid);
        const auto it = q_id.begin();
        if (it == q_id.end() || it->column_type(0) != sqlite::datatype::integer) {
            return std::nullopt;
        }
        ids[iStretch].iFirstId = it->column_int64(0);
        ids[iStretch - 1].iEndId = ids[iStretch].iFirstId;
    }
    return ids;
}

} // namespace

CRollFingerprintFile::CRollFingerprintFile(const CRollFingerprint& fingerprint)
    : m_nPeople(fingerprint.Roll().aPerson.size()), m_nOtherIds(fingerprint.Roll().nOtherIds) {
    const auto& aPerson = fingerprint.Roll().aPerson;
    if (!WriteAll(m_file.Descriptor(),
                  std::string_view(reinterpret_cast<const char*>(aPerson.data()),
                                   aPerson.size() * sizeof(SPerson)))) {
        throw CTempFileError(ETempFileStep::Write, std::error_code(errno, std::system_category()),
                             "write " + m_file.Path());
    }
}

CRollFingerprint CRollFingerprintFile::Load() const {
    CRollFingerprint::SRoll roll;
    roll.aPerson.resize(m_nPeople);
    ReadPeople(m_file.Descriptor(), 0, roll.aPerson.data(), m_nPeople);
    roll.nOtherIds = m_nOtherIds;
    return CRollFingerprint(std::move(roll));
}

std::optional<CRollChanges> CRollFingerprintFile::CountChangesTo(const std::string& sPath,
                                                                 unsigned nCounters) const {
    CStretchReader conn(sPath);
    const std::vector<SRollStretch> stretches = StretchesOf(SpanOf(conn), nCounters);
    const auto ids = IdsOf(conn, stretches);
    if (!ids) {
        return std::nullopt;
    }
    const SRollSelect select = RollSelect(conn);
    std::vector<SStretchCount> counts(stretches.size());
    ReadStretchesSideBySide(
        conn, stretches, select.sSql, [&](std::size_t iStretch, sqlite::query& q_stretch) {
            counts[iStretch] = CountStretch(q_stretch, select.nColumns, (*ids)[iStretch],
                                            m_file.Descriptor(), m_nPeople);
        });
    CRollChanges changes;
    changes.iNamesBefore = static_cast<std::int64_t>(m_nPeople) + m_nOtherIds;
    changes.iRemoved = m_nOtherIds;
    for (const SStretchCount& count : counts) {
        if (!count.bInOrder) {
            return std::nullopt;
        }
        changes.iNamesAfter += count.nRows;
        changes.iAdded += count.iAdded;
        changes.iRemoved += count.iRemoved;
        changes.iChanged += count.iChanged;
    }
    return changes;
}
