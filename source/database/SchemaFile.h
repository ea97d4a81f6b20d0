#pragma once

#include <string>
#include <string_view>

// The schema file sFileName ("roll.sql") as the operator finds it: the copy the package installs
// with this program, by its full path, or else the one in the source tree's schema folder.
std::string SchemaFile(std::string_view sFileName);
