#pragma once

// Comparisons that ignore ASCII case alone: for the system's own names
// (window classes, device paths), which are ASCII where they are compared.
#include <algorithm>
#include <string_view>

namespace vantrel {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equals_ascii_folded(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

inline bool starts_with_ascii_folded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equals_ascii_folded(text.substr(0, prefix.size()), prefix);
}

}  // namespace vantrel
