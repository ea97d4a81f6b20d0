/*
 * Compares each observation with the last one that showed a change, and judges the shell by the
 * time since then. A change restarts the clock and allows a new warning.
 */
#include "database/ShellProgress.h"

CShellProgress::EVerdict CShellProgress::Observe(Clock::time_point now,
                                                 std::optional<long long> iOffset,
                                                 std::size_t nWritten) {
    // A clock set back is no progress, but no quiet either.
    if (iOffset != m_iOffset || nWritten != m_nWritten || now < m_lastProgress) {
        m_iOffset = iOffset;
        m_nWritten = nWritten;
        m_lastProgress = now;
        m_bToldQuiet = false;
        return EVerdict::Going;
    }
    // Tested before the warning, since after five minutes both limits are passed; at 30 seconds
    // the answer is Quiet once, then Going until this limit.
    if (now - m_lastProgress >= kQuietLimit) {
        return EVerdict::Stalled;
    }
    if (now - m_lastProgress >= kQuietWarning && !m_bToldQuiet) {
        m_bToldQuiet = true;
        return EVerdict::Quiet;
    }
    return EVerdict::Going;
}
