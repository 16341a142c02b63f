#pragma once

// A GoogleTest name for a table case described in words: its letters and
// digits ("a new watch, again" -> "anewwatchagain").
#include <cctype>
#include <string>
#include <string_view>

namespace vantrel::testing {

inline std::string case_name_of(std::string_view what) {
    std::string name;
    for (const char c : what) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

}  // namespace vantrel::testing
