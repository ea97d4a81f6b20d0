#pragma once

#include <boost/noncopyable.hpp>

namespace sqlite {
class connection;
}

// How a rebuild went about it.
enum class EWallRebuildPath {
    InMemory, // the roll sorted in memory, the wall emptied and written again in order
    Sql,      // the rebuild in SQL over a sorted copy of the roll, for anything else
};

// Rebuilds the wall order of a roll database on an open connection: everybody on the nominal roll
// is numbered from 1 in the order kWallSortKeys declares, people who left the roll lose their
// wall row, people who stay keep their poppy, newcomers get none; then the 'wall' change counter
// in version goes up by one. All of it is one transaction, so display clients see the old wall or
// the new one. Both paths give the same wall. The connection must outlive the object.
// RebuildInTransaction does the same inside a write transaction the caller holds, so that the
// rebuild commits together with whatever else the caller changed.
class CWallOrder : boost::noncopyable {
public:
    explicit CWallOrder(sqlite::connection& conn);

    // Throws sqlite_error (or another std::exception) when anything fails, leaving the database
    // as it was. Tells which path the rebuild took.
    EWallRebuildPath Rebuild();
    // The caller commits or rolls back; a failure leaves the transaction to be rolled back.
    EWallRebuildPath RebuildInTransaction();
    // True when the roll and wall are of the kind the in-memory rebuild covers (its ids aside).
    bool CoversInMemory();
    // Drops the staging table that an interrupted rebuild of an older server left behind.
    void DropLeftovers();
    // Raises the 'wall' change counter in version, which display clients watch.
    void CountChange();

private:
    // False, having written nothing, for a roll or wall the in-memory rebuild does not cover.
    bool RebuildInMemory();
    bool IsPlainWall();
    bool ComparesDeclaredKeysInBinary();

    sqlite::connection& m_conn;
};
