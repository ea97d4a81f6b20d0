#pragma once

#include <string>

// Replaces every occurrence of sSearch in sText by sReplacement, left to right; text that a
// replacement put in is not searched again. An empty sSearch changes nothing.
void ReplaceAll(std::string& sText, const std::string& sSearch, const std::string& sReplacement);
