#pragma once

#include "database/ImportRefusal.h"
#include "database/RollChanges.h"
#include "settings/ServerPaths.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

// The try could not be made: what() says what could not be read or made.
class CImportTryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A person of a nominal roll, as a try lists them.
struct CTriedPerson {
    std::string sId;
    std::string sName; // "Haddow, Frank James"
};

// The most people each list of a try holds; the counts tell how many there are in all.
constexpr std::size_t kMostTriedPeople = 5;

// What the import of a CSV file would do, found by importing it into a copy of its roll database.
struct CImportTry {
    std::string sFile;     // the file's full path
    std::string sDatabase; // the roll database and table its mapping names; empty when none does
    std::string sTable;
    // Set when the import would be refused: the reason it logs, and what to do when that is known.
    std::optional<CImportRefusal> refusal;
    // For an import that would succeed: the rows of the table before and after.
    std::optional<long long> iRowsBefore;
    std::optional<long long> iRows;
    // For an import into a nominal roll: what it would change there, and the first people added,
    // removed, and removed with a poppy on the wall (by id).
    std::optional<CRollChanges> changes;
    std::vector<CTriedPerson> aAdded;
    std::vector<CTriedPerson> aRemoved;
    std::vector<CTriedPerson> aPoppyDropped;
};

// Runs every check and step of the import of the CSV file at sFile, the mapping found by its name
// as the intake finds it, on copies of metadata.sl3 and the roll database in a temporary folder of
// its own, removed afterwards. The real databases are only read, each for as long as its copy
// takes (waiting for a lock up to the busy time-out), and the drop folder is not looked at. Once
// stop is requested, a shell still reading the file is ended at once. Throws CImportTryError when
// the file or a database cannot be read, the copies cannot be made, or the shell was ended so.
CImportTry TryImport(const CServerPaths& paths, const std::string& sFile,
                     int iBusyTimeoutMilliseconds, std::stop_token stop = {});

// The try as lines for a reader, and as one JSON object.
std::string ImportTryText(const CImportTry& tried);
std::string ImportTryJson(const CImportTry& tried);
