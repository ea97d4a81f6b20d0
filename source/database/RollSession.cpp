/*
 * Opens the connection on first use and keeps it until Close, after which the next access opens a
 * new one.
 */
#include "database/RollSession.h"

#include <utility>

CRollSession::CRollSession(std::string sDatabaseFile) : m_sDatabaseFile(std::move(sDatabaseFile)) {}

CRollSession::~CRollSession() {
    Close();
}

void CRollSession::EndReads() {
    m_bReads = false;
    m_reads.reset();
}

sqlite::connection&
CRollSession::Connection(const std::function<std::unique_ptr<sqlite::connection>()>& open) {
    if (!m_pConn) {
        m_pConn = open();
    }
    // Close leaves m_bReads set, so a reopened connection gets a new read transaction.
    if (m_bReads && !m_reads) {
        m_reads.emplace(*m_pConn);
    }
    return *m_pConn;
}

void CRollSession::Close() {
    m_reads.reset();
    m_pConn.reset();
}
