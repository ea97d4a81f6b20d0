#pragma once

#include <string>

// The configured folder as a full path, or as configured when it cannot be resolved. Logs either
// outcome under the owner's name ("<sOwner> full path:..." or "<sOwner> full path failed: ...").
std::string ResolveFolder(const std::string& sFolder, const std::string& sOwner);
