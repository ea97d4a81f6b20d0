/*
 * Rebuilds the wall in two ways, with a plain SQL script and with CWallOrder, so that their
 * results can be compared. Both go through AccessAsTheServer and therefore work under the same
 * connection settings.
 */
#include "WallRebuilds.h"

#include "database/Database.h"
#include "sqlite/connection.h"
#include "wall/WallOrder.h"

const std::string& ReferenceWallScript() {
    // The sorted insert numbers the rows of temproll, and that rowid becomes display_index: the
    // third person in wall order gets 3. The id column is no primary key, so it does not take the
    // place of rowid. Replacing a wall row would lose its poppy, so the two inner selects carry
    // poppy_id and poppy_date over from the old row.
    static const std::string sScript =
        "create table if not exists temproll (\n"
        " \tid\t\t\t\t\t\tINTEGER,\n"
        " \tservice_id\t\t\t\t\t\tVARCHAR( 256 ),\n"
        " \tlast_name\t\t\t\t\t\tVARCHAR( 256 ),\n"
        "\tfirst_name\t\t\t\t\t\tVARCHAR( 256 ),\n"
        "\tsecond_name\t\t\t\t\t\tVARCHAR( 256 ),\n"
        "\tthird_name\t\t\t\t\t\tVARCHAR( 256 )\n"
        ");\n"
        "insert into temproll (id, service_id, last_name, first_name, second_name, third_name) \n"
        "\tSELECT id, service_id, last_name, first_name, second_name, third_name FROM "
        "nominalroll \n"
        "\torder by last_name COLLATE NOCASE asc, substr(first_name, 1, 1) COLLATE NOCASE asc, "
        "substr(second_name, 1, 1) COLLATE NOCASE asc, \n"
        "\tsubstr(third_name, 1, 1) COLLATE NOCASE asc, service_id asc, id;\n"
        "delete from wall where nominalroll_id not in (select id from nominalroll);\n"
        "insert or replace into wall (nominalroll_id, display_index, poppy_id, poppy_date) \n"
        "\tSELECT id, rowid, (select poppy_id from wall where nominalroll_id = id), (select "
        "poppy_date from wall where nominalroll_id = id)  FROM temproll;\n"
        "drop table temproll;\n"
        "UPDATE version SET change_id=change_id + 1 WHERE table_name='wall';\n";
    return sScript;
}

void AccessAsTheServer(const std::string& sPath,
                       const std::function<void(sqlite::connection&)>& work) {
    sqlite::connection conn(sPath);
    conn.busy_timeout(CDatabase::kBusyTimeoutMilliseconds);
    conn.exec("PRAGMA user_version = 1");
    work(conn);
    conn.close();
}

void RunReferenceWallRebuild(const std::string& sPath) {
    AccessAsTheServer(sPath, [](sqlite::connection& conn) { conn.exec(ReferenceWallScript()); });
}

void RunWallOrder(const std::string& sPath) {
    AccessAsTheServer(sPath, [](sqlite::connection& conn) { CWallOrder(conn).Rebuild(); });
}
