/*
 * Builds a temporary database folder by running the project's schema files through RunSql. The
 * constructor makes the folder and its metadata database, and the other methods add roll databases
 * to it and fill them.
 */
#include "DatabaseFolder.h"

#include "SqlFixture.h"

#include <boost/format.hpp>

#include <filesystem>

// m_sPath is derived from m_folder, which must therefore stay declared before it.
CDatabaseFolder::CDatabaseFolder() : m_sPath(m_folder / "database") {
    std::filesystem::create_directory(m_sPath);
    RunSql(MetadataPath(), ReadFile(KORVEL_SCHEMA_DIR "/metadata.sql"));
}

void CreateRollDatabase(const std::string& sPath) {
    RunSql(sPath, ReadFile(KORVEL_SCHEMA_DIR "/roll.sql"));
}

std::string CDatabaseFolder::AddRoll(const std::string& sFile) const {
    CreateRollDatabase(RollPath(sFile));
    return RollPath(sFile);
}

std::string CDatabaseFolder::AddConflict(const std::string& sFile) const {
    RunSql(MetadataPath(),
           boost::str(boost::format("insert into conflict (name, csv_name, "
                                    "database_file) values ('%1%', '%1%', '%1%');") %
                      sFile));
    return AddRoll(sFile);
}

// The roll database must have been created first. A size of 3 inserts (1, 1), (2, 2) and (3, 3);
// the first select's condition makes a size of 0 insert nothing.
void CDatabaseFolder::FillWall(const std::string& sFile, int iSize) const {
    RunSql(RollPath(sFile),
           boost::str(boost::format(
                          "with recursive n(i) as (select 1 where %1% > 0 union all select i + 1 "
                          "from n where i < %1%) insert into wall (nominalroll_id, "
                          "display_index) select i, i from n;") %
                      iSize));
}
