#pragma once

#include <string>
#include <string_view>

// The text with each control character written as an escape the sqlite3 shell reads back: "\n",
// "\r", "\t", and three octal digits for the others ("\001"). Every other byte stays as it is, the
// backslash included. A name written this way stays on one line.
std::string EscapeControlCharacters(std::string_view sText);
