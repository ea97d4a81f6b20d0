#pragma once

#include <functional>
#include <string>

namespace sqlite {
class connection;
}

// The reference SQL rebuild, the plain statement of the wall order: seventeen lines holding six
// statements, run one after another without a transaction. The server's own rebuild is held
// against it.
const std::string& ReferenceWallScript();

// Works on the database the way every access of the server does: open, busy time-out, "PRAGMA
// user_version = 1", the work, close. Failures throw.
void AccessAsTheServer(const std::string& sPath,
                       const std::function<void(sqlite::connection&)>& work);

// The two rebuilds, each in such an access.
void RunReferenceWallRebuild(const std::string& sPath);
void RunWallOrder(const std::string& sPath);
