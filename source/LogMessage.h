#pragma once

#include <string>

// The server's one report channel: writes the line to standard error at once and, while the main
// window exists, to its status bar and log view. Never fails; callable from any state.
void LogMessage(const std::string& sMessage);

// Standard error only: the line and a line feed in one write.
void WriteDebugOutput(const std::string& sMessage);
