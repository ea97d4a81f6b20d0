#pragma once

#include "platform/FileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>

// What tells that a database changed without opening it: the database file and its write-ahead
// log, each as far as it exists, and SQLite's file change counter from the database's header,
// which every commit outside WAL mode raises. The files' times alone may stay the same across two
// commits within one clock tick.
struct CDatabaseIdentity {
    std::optional<CFileIdentity> database;
    std::optional<CFileIdentity> log;
    std::optional<std::uint32_t> iChangeCounter;

    bool operator==(const CDatabaseIdentity&) const = default;
};

CDatabaseIdentity DatabaseIdentityOf(const std::string& sDatabasePath);

// The identity as one word of text, to keep in a file and compare after a restart: equal
// identities give equal texts, and different ones different texts.
std::string IdentityText(const CDatabaseIdentity& identity);
