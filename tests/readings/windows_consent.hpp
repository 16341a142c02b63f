#pragma once

// Entries of the privacy settings' consent store that a test writes for its
// own length, in Wine's throwaway prefix of the tests, and removes again.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

inline const std::wstring SYSTEM_CONSENT_STORE =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// A FILETIME of late 2025, for a start.
inline constexpr std::uint64_t STARTED = 0x01DC'5A7B'1234'5678;

// A path as the store names it: '#' for each '\'.
inline std::wstring consent_name_of(std::wstring path) {
    for (wchar_t& c : path) {
        c = c == L'\\' ? L'#' : c;
    }
    return path;
}

inline bool set_value(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

// One program's entry, ...\<capability>\NonPackaged\<name>, with a start and
// a stop (REG_QWORD); removed however the test ends.
class ConsentEntryKey {
  public:
    ConsentEntryKey(HKEY hive, const std::wstring& store, const wchar_t* capability,
                    const std::wstring& name)
        : hive_(hive), path_(store + L"\\" + capability + L"\\NonPackaged\\" + name) {
        RegDeleteTreeW(hive_, path_.c_str());  // left by a run that crashed
        created_ = RegCreateKeyExW(hive_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &key_, nullptr) == ERROR_SUCCESS;
    }
    ConsentEntryKey(const ConsentEntryKey&) = delete;
    ConsentEntryKey& operator=(const ConsentEntryKey&) = delete;
    ~ConsentEntryKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
        RegDeleteTreeW(hive_, path_.c_str());
    }

    bool times(std::uint64_t start, std::uint64_t stop) {
        return created_ && set_value(key_, L"LastUsedTimeStart", REG_QWORD, &start, 8) &&
               set_value(key_, L"LastUsedTimeStop", REG_QWORD, &stop, 8);
    }
    HKEY key() const { return key_; }
    bool created() const { return created_; }

  private:
    HKEY hive_;
    std::wstring path_;
    HKEY key_ = nullptr;
    bool created_ = false;
};

// One program's entries for both capabilities, in one hive of the system's
// own store, as Windows keeps them for a program that records and films.
struct ConsentEntries {
    ConsentEntries(HKEY hive, const std::wstring& name)
        : microphone(hive, SYSTEM_CONSENT_STORE, L"microphone", name),
          webcam(hive, SYSTEM_CONSENT_STORE, L"webcam", name) {}
    bool times(std::uint64_t start, std::uint64_t stop) {
        return microphone.times(start, stop) && webcam.times(start, stop);
    }
    ConsentEntryKey microphone;
    ConsentEntryKey webcam;
};

// A key of the test's own, removed with everything under it however the test ends.
class OwnKey {
  public:
    explicit OwnKey(HKEY hive, std::wstring path) : hive_(hive), path_(std::move(path)) {
        RegDeleteTreeW(hive_, path_.c_str());
    }
    OwnKey(const OwnKey&) = delete;
    OwnKey& operator=(const OwnKey&) = delete;
    ~OwnKey() { RegDeleteTreeW(hive_, path_.c_str()); }
    const std::wstring& path() const { return path_; }

  private:
    HKEY hive_;
    std::wstring path_;
};

}  // namespace vantrel::testing
