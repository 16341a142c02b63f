#pragma once

// UTF-8, the shell's text, to and from UTF-16, the text of Win32 and
// WebView2; and the user's folders that the web engines need.

#include <string>
#include <string_view>

namespace vantrel::shell::platform {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

// The user's local application-data folder; empty when the system gives none.
std::string local_app_data_folder();

}  // namespace vantrel::shell::platform
