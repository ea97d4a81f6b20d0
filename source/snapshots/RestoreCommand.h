#pragma once

#include "settings/SettingsLocation.h"

#include <iosfwd>
#include <optional>
#include <string>

// korvelwall-server --restore DATABASE [SNAPSHOT], on the database folder the settings name:
// without a snapshot, prints the snapshots of the roll database file DATABASE with what each
// holds; with one, puts it back in place of the live database, which needs the folder's lock, so
// the server must be stopped first. Reports go to out, failures to err. The exit status: 0 when
// done, 1 when not.
int RunRestoreCommand(const CSettingsLocation& settingsLocation, const std::string& sDatabaseFile,
                      const std::optional<std::string>& snapshot, std::ostream& out,
                      std::ostream& err);
