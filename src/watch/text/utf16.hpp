#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Decodes at most max_units UTF-16 code units, stopping before the first NUL
// (all max_units when there is none), into UTF-8. Every unpaired surrogate
// becomes U+FFFD.
std::string utf16_to_utf8(const char16_t* units, std::size_t max_units);

// Decodes UTF-8 from an untrusted source into code points; every ill-formed
// sequence becomes U+FFFD (one per maximal ill-formed subpart).
std::u32string utf8_to_code_points(std::string_view utf8);

}  // namespace vantrel
