#pragma once

#include <boost/noncopyable.hpp>

namespace sqlite {
class connection;
}

// Rebuilds the wall order of a roll database on an open connection: everybody on the nominal roll
// is numbered from 1 by last name and initials, people who left the roll lose their wall row,
// people who stay keep their poppy, newcomers get none; then the 'wall' change counter in version
// goes up by one. All of it is one transaction, so display clients see the old wall or the new
// one. The connection must outlive the object.
class CWallOrder : boost::noncopyable {
public:
    explicit CWallOrder(sqlite::connection& conn);

    // Throws sqlite_error (or another std::exception) when anything fails, leaving the database
    // as it was.
    void Rebuild();

private:
    // False, having written nothing, for a roll or wall the in-memory rebuild does not cover.
    bool RebuildInMemory();
    bool IsPlainWall();
    bool SortsServiceIdsInBinary();

    sqlite::connection& m_conn;
};
