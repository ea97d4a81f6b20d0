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

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view sText);
