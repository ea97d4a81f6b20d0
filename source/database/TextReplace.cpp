/*
 * Edits the text in place, resuming after each replacement, so that turning one backslash into two
 * ends.
 */
#include "database/TextReplace.h"

void ReplaceAll(std::string& sText, const std::string& sSearch, const std::string& sReplacement) {
    if (sSearch.empty()) {
        // An empty search text matches at every position, so the loop would never end.
        return;
    }
    for (auto iPosition = sText.find(sSearch); iPosition != std::string::npos;
         iPosition = sText.find(sSearch, iPosition + sReplacement.size())) {
        sText.replace(iPosition, sSearch.size(), sReplacement);
    }
}
