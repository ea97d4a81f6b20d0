#pragma once

#include <boost/noncopyable.hpp>

namespace sqlite {

class connection;

// One consistent view for a series of reads: begins a deferred transaction on construction, which
// takes its read lock at the first read and keeps writers from committing under it, and ends it on
// destruction. The connection must outlive the guard.
class read_transaction : boost::noncopyable {
public:
    // Throws sqlite_error.
    explicit read_transaction(connection& conn);
    // Ends the transaction; never throws.
    ~read_transaction();

private:
    connection& _connection;
};

} // namespace sqlite
