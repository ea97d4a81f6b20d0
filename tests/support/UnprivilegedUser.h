#pragma once

#include <filesystem>
#include <string>

class QProcess;

// File permissions bind a process only when it runs without privileges. Tests that run as root
// start such a process as the user nobody; run as any other user, they start it as that user.

// Makes the process start as that user.
void RunWithoutPrivileges(QProcess& process);
// The name that process runs under.
std::string UnprivilegedUserName();
// Lets that user reach and change the folder and everything in it (all permissions for all).
void OpenToEveryone(const std::filesystem::path& folder);
