#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The full Unicode lower-case mapping of the root locale: multi-character
// results (U+0130 becomes "i" followed by U+0307) and the final-sigma
// context (a capital sigma that ends a word becomes U+03C2). The text is
// UTF-8; ill-formed input is first decoded with U+FFFD in place of each
// ill-formed sequence. Needs no ICU: the mapping is a table generated from
// the Unicode Character Database.
std::string to_lower_full(std::string_view utf8);

// Executable names as the watch stores them: decode, then lower-case.
std::string lower_case_name_from_utf16(const char16_t* units, std::size_t max_units);

// The Unicode version of the mapping table, e.g. "15.0.0".
std::string_view lower_case_unicode_version();

}  // namespace vantrel
