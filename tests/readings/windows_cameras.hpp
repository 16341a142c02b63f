#pragma once

// Cameras that a test registers for its own length, as DirectShow filters in
// the video-input category: the registry key that the device enumerator reads
// on every enumeration. Only under Wine's throwaway prefix of the tests.
#include <windows.h>

#include <string>

namespace vantrel::testing {

// CLSID_VideoInputDeviceCategory's instances, machine-wide: the enumerator
// does not list keys under HKEY_CURRENT_USER.
inline const std::wstring VIDEO_INPUT_INSTANCES =
    L"Software\\Classes\\CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\";

inline const wchar_t* const USB_DEVICE_PATH =
    L"\\\\?\\usb#vid_046d&pid_0825&mi_00#6&2a2f5e0&0&0000#"
    L"{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

class RegisteredCamera {
  public:
    // `device_path` empty: none, as a virtual camera's filter registers itself.
    RegisteredCamera(const std::wstring& clsid, const std::wstring& name,
                     const std::wstring& device_path = L"")
        : key_(VIDEO_INPUT_INSTANCES + clsid) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());  // left by a run that crashed
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        registered_ = set(key, L"FriendlyName", name) && set(key, L"CLSID", clsid) &&
                      (device_path.empty() || set(key, L"DevicePath", device_path));
        RegCloseKey(key);
    }
    RegisteredCamera(const RegisteredCamera&) = delete;
    RegisteredCamera& operator=(const RegisteredCamera&) = delete;
    ~RegisteredCamera() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str()); }

    bool registered() const { return registered_; }

  private:
    static bool set(HKEY key, const wchar_t* value, const std::wstring& text) {
        return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }

    std::wstring key_;
    bool registered_ = false;
};

}  // namespace vantrel::testing
