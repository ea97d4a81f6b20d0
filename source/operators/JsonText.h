#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text as a JSON string, in quotes. Text that is not UTF-8 has its stray bytes replaced by
// U+FFFD.
std::string JsonString(std::string_view sText);

// The number, or null.
std::string JsonNumber(const std::optional<std::int64_t>& iValue);
