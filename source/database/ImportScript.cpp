#include "database/ImportScript.h"

#include <boost/format.hpp>

namespace {

// What the script prints last, so that the server knows the shell got that far: a shell that exits
// 0 without printing it staged nothing.
constexpr const char* kStaged = "korvel-import-staged";

// %1% is the staged table, %2% the CSV file as a dot-command argument, %3% the mapped columns of
// the file. No trigger or view of a schema may call a function with side effects (the shell's
// edit() runs a command). The staging database is scratch and the shell's alone: a crash leaves
// nothing worth a journal, nothing in it needs to reach the disk before the server has read it,
// and its lock is taken once. The empty select fails with "no such column" when the header lacks
// a mapped column, before the server takes any lock.
constexpr const char* kScript = "PRAGMA trusted_schema = OFF;\n"
                                ".bail on\n"
                                "PRAGMA journal_mode = OFF;\n"
                                "PRAGMA synchronous = OFF;\n"
                                "PRAGMA locking_mode = EXCLUSIVE;\n"
                                ".mode csv\n"
                                ".separator |\n"
                                ".import %2% %1%\n"
                                ".mode list\n"
                                "SELECT %3% FROM %1% LIMIT 0;\n"
                                ".print %4%\n";

} // namespace

std::string CImportScript::Text() const {
    return (boost::format(kScript) % StagedTableName(sTableName) % sCsvFile % sCsvColNames %
            kStaged)
        .str();
}

std::string StagedTableName(const std::string& sTableName) {
    return "csv" + sTableName;
}

bool IsStagedLine(const std::string& sLine) {
    return sLine == kStaged;
}
