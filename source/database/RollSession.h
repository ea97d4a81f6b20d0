#pragma once

#include "sqlite/connection.h"
#include "sqlite/read_transaction.h"

#include <boost/noncopyable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CDatabase;

// One connection to a roll database, kept for a series of CDatabase's accesses to it: opened at
// the first and closed with the object, or after an access that failed, which rolls back whatever
// that access had begun. The reads between BeginReads and EndReads share one read transaction,
// and so one consistent view of the database. Used by one thread at a time.
class CRollSession : boost::noncopyable {
public:
    explicit CRollSession(std::string sDatabaseFile);
    ~CRollSession();

    const std::string& DatabaseFile() const { return m_sDatabaseFile; }

    // The read transaction begins with the next access, so that a busy database is met there.
    void BeginReads() { m_bReads = true; }
    void EndReads();

private:
    friend class CDatabase;

    // The open connection, made by open when there is none.
    sqlite::connection&
    Connection(const std::function<std::unique_ptr<sqlite::connection>()>& open);
    void Close();

    std::string m_sDatabaseFile;
    std::unique_ptr<sqlite::connection> m_pConn;
    std::optional<sqlite::read_transaction> m_reads; // goes before the connection
    bool m_bReads = false;
};
