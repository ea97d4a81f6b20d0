/*
 * Prefers a schema file found relative to the program's folder and falls back to a path relative
 * to the working directory, which is returned without a check that it exists.
 */
#include "database/SchemaFile.h"

#include "platform/ProcessFiles.h"

#include <filesystem>
#include <system_error>

std::string SchemaFile(std::string_view sFileName) {
    if (const auto programFolder = ProgramFolder()) {
        const auto installed =
            (*programFolder / KORVELWALL_SCHEMA_FROM_PROGRAM / sFileName).lexically_normal();
        std::error_code error;
        // With the error code overload, a path that cannot be examined leads to the fallback
        // instead of an exception.
        if (std::filesystem::is_regular_file(installed, error)) {
            return installed.string();
        }
    }
    return "schema/" + std::string(sFileName);
}
