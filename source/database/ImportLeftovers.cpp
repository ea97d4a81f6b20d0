/*
 * Goes through the temporary files under the two import name prefixes, scripts first, and deletes
 * those not held open.
 */
#include "database/ImportLeftovers.h"

#include "database/StagingFile.h"
#include "database/TempScriptFile.h"
#include "log/LogMessage.h"
#include "platform/OpenWriters.h"
#include "platform/TempFile.h"

void RemoveImportLeftovers() {
    for (const char* sPrefix : {kScriptNamePrefix, CStagingFile::kNamePrefix}) {
        for (const auto& sPath : OwnTempFiles(sPrefix)) {
            // A file in use may belong to a running import, so it is passed over without a log
            // line.
            if (IsOpenInAVisibleProcess(sPath)) {
                continue;
            }
            // A failed removal does not stop the loop.
            if (const std::error_code error = RemoveFile(sPath)) {
                LogMessage(ELogLevel::Warning,
                           "could not remove " + sPath +
                               ", left by an import that did not finish: " + error.message());
            } else {
                LogMessage(ELogLevel::Info,
                           "removed " + sPath + ", left by an import that did not finish");
            }
        }
    }
}
