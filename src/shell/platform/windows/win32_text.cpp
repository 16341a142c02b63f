/*
 * Converts between the shell's UTF-8 and Win32's UTF-16 in two passes: the first call, with no
 * buffer, measures the result, and the second fills a string of exactly that length. A failed
 * measure gives an empty string. The input length is passed explicitly, so no terminator is
 * counted or written.
 */
#include "shell/platform/windows/win32_text.hpp"

#include <shlobj.h>
#include <windows.h>

namespace vantrel::shell::platform {

std::wstring to_wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

std::string local_app_data_folder() {
    PWSTR folder = nullptr;
    std::string path;
    // The returned path is UTF-16 and is converted before the buffer is freed.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
        path = to_utf8(folder);
    }
    // The buffer is freed whether or not the call succeeded.
    CoTaskMemFree(folder);
    return path;
}

}  // namespace vantrel::shell::platform
