#pragma once

#include <string>
#include <string_view>

#include "watch/text/utf16.hpp"

namespace vantrel {

// A text of Windows' wide calls, UTF-16 in wchar_t, as UTF-8 (utf16_to_utf8:
// it stops at a NUL, and an unpaired surrogate becomes U+FFFD).
inline std::string wide_to_utf8(std::wstring_view text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

}  // namespace vantrel
