#pragma once

#include "database/StagingFile.h"
#include "wall/PreparedRoll.h"

#include <boost/noncopyable.hpp>

#include <exception>
#include <optional>
#include <string>
#include <thread>

// The import of a nominal roll through a copy of its roll database (see CPreparedRoll), begun
// before the shell reads the file: the copy is taken at once, in one short read, and what the
// import needs of it is read on a thread of its own while the shell runs. That thread touches
// nothing but the copy and logs nothing.
class CRollPreparation : boost::noncopyable {
public:
    // Takes the copy of the roll database at sDatabasePath and begins the reads. Never throws: a
    // failure is kept for Get. Without a thread to be had, the reads wait for Get.
    CRollPreparation(const std::string& sDatabasePath, int iBusyTimeoutMilliseconds);
    // Cuts the reads short, if they still run, and waits for them.
    ~CRollPreparation();

    // Waits for the reads. Throws what the preparation threw: sqlite_error, CTempFileError.
    CPreparedRoll& Get();

private:
    std::optional<CStagingFile> m_next;
    std::optional<CPreparedRoll> m_prepared;
    bool m_bReadsBegun = false;
    std::exception_ptr m_error;
    std::jthread m_reading; // last: joined before what it reads goes
};
