#pragma once

#include <string>

// The text as one word of a shell's command line, so that a command the server gives can be
// pasted as it stands: as it is when it holds nothing the shell would read otherwise, else in
// single quotes.
std::string ShellWord(const std::string& sText);
