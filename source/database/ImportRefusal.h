#pragma once

#include <string>

// Why a file is not imported, found before the shell reads it, and what to do about it.
struct CImportRefusal {
    std::string sReason;   // the error line, also the import's reason for failing
    std::string sFollowUp; // what to do, as the line after "unable to import"; may be empty
};
