#include "wall/RollPreparation.h"

#include "platform/FreeMemory.h"

#include <system_error>

CRollPreparation::CRollPreparation(const std::string& sDatabasePath, int iBusyTimeoutMilliseconds) {
    try {
        m_next.emplace();
        m_prepared.emplace(sDatabasePath, iBusyTimeoutMilliseconds, *m_next);
    } catch (...) {
        m_error = std::current_exception();
        return;
    }
    try {
        m_reading = std::jthread([this] {
            try {
                m_prepared->ReadCopy();
            } catch (...) {
                m_error = std::current_exception();
            }
        });
        m_bReadsBegun = true;
    } catch (const std::system_error&) {
        // No thread to be had (the limit on processes and threads): Get reads.
    }
}

CRollPreparation::~CRollPreparation() {
    if (m_reading.joinable()) {
        m_prepared->InterruptReading();
        m_reading.join();
    }
}

CPreparedRoll& CRollPreparation::Get() {
    if (m_reading.joinable()) {
        m_reading.join();
        // What the reads freed would stay with their thread while the roll is sorted.
        ReturnFreedMemory();
    }
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    if (!m_bReadsBegun) {
        m_prepared->ReadCopy();
        m_bReadsBegun = true;
    }
    return *m_prepared;
}
