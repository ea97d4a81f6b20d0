#pragma once

#include <boost/noncopyable.hpp>

struct sqlite3_backup;

namespace sqlite {

class connection;

// SQLite's online backup: copies the whole main database of one connection over the main database
// of another, page by page, as one consistent picture of the source. Other connections may keep
// reading the source meanwhile. Both connections must outlive the object, and the destination
// must not be in a transaction.
class backup : boost::noncopyable {
public:
    // Starts the copy; throws sqlite_error (with the destination's message) when SQLite cannot.
    backup(connection& destination, connection& source);
    // Ends the copy, complete or not; never throws.
    ~backup();

    // Copies the next pages, all that are left when pages is negative; true once the copy is
    // complete. A step that needs a lock waits for it as long as the connections' busy time-outs
    // allow. Throws sqlite_error when a step fails; the copy is then over, a destination that was
    // not written in full is rolled back to what it held before, and a further step throws
    // std::logic_error.
    bool step(int pages = -1);

private:
    connection& _destination;
    sqlite3_backup* _handle;
};

} // namespace sqlite
