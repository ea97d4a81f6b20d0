/*
 * Compares each entry with the previous pass while collecting the current one, so repeated calls
 * within a pass give the same answer.
 */
#include "intake/ToldEntries.h"

bool CToldEntries::Tell(const std::string& sName, const std::optional<CFileIdentity>& identity) {
    const auto it = m_told.find(sName);
    const bool bNews = it == m_told.end() || it->second != identity;
    m_seen.insert_or_assign(sName, identity);
    return bNews;
}

void CToldEntries::EndPass() {
    m_told = std::move(m_seen);
    m_seen.clear();
}

void CToldEntries::Clear() {
    m_told.clear();
    m_seen.clear();
}
