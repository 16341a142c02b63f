#pragma once

// The versioned hog (the memory hog with a version record of its own,
// versioned_hog.rc) copied under another name, and what its record says.
#include <windows.h>

#include <iterator>
#include <string>

#include "readings/windows_child.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel::testing {

inline std::string utf8(const std::wstring& text) {
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// The variable's value; empty when it is unset or longer than the buffer.
inline std::wstring environment_value(const wchar_t* name) {
    wchar_t value[MAX_PATH * 4] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return std::wstring(value, length < std::size(value) ? length : 0);
}

// The versioned hog (or another program beside the tests) copied to `path`,
// deleted (with the folder made for it) however the test ends.
struct CopiedHog {
    explicit CopiedHog(std::wstring to, std::wstring folder_to_make = {},
                       const std::wstring& from = L"versioned_hog.exe")
        : path(std::move(to)), folder(std::move(folder_to_make)) {
        if (!folder.empty()) {
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        copied = CopyFileW(beside_this_program(from).c_str(), path.c_str(), FALSE);
    }
    ~CopiedHog() {
        DeleteFileW(path.c_str());
        if (!folder.empty()) {
            RemoveDirectoryW(folder.c_str());
        }
    }
    CopiedHog(const CopiedHog&) = delete;
    CopiedHog& operator=(const CopiedHog&) = delete;

    std::wstring path;
    std::wstring folder;
    bool copied = false;
};

// What the versioned hog's record says under the translation it lists first.
inline constexpr const char* VERSIONED_HOG_DESCRIPTION = "Quiet Helper";
inline constexpr const char* VERSIONED_HOG_PRODUCT = "Helper Suite \xF0\x9F\x98\x80";
inline constexpr const char* VERSIONED_HOG_COMPANY =
    "Mirovane Pr\xC3\xBC"
    "flabor \xE2\x9C\x93";
inline constexpr const char* VERSIONED_HOG_ORIGINAL_NAME = "versioned_hog.exe";

}  // namespace vantrel::testing
