#include <dshow.h>
#include <oleauto.h>
#include <windows.h>

#include <string>

#include "watch/platform/windows/com_ref.hpp"
#include "watch/platform/windows/machine_readings.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {
namespace {

// A VARIANT that is cleared (its BSTR freed) on every path.
struct Variant {
    Variant() { VariantInit(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value); }
    VARIANT value;
};

// A text property of the bag; empty when it is absent or not text.
std::string read_text(IPropertyBag* bag, const wchar_t* property) {
    Variant read;
    if (FAILED(bag->Read(property, &read.value, nullptr)) || read.value.vt != VT_BSTR ||
        read.value.bstrVal == nullptr) {
        return {};
    }
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(read.value.bstrVal),
                         SysStringLen(read.value.bstrVal));
}

}  // namespace

std::optional<std::vector<CameraInfo>> list_video_inputs() {
    const ComScope com;  // first in, last out: every reference below is released before it
    if (!com.usable()) {
        return std::nullopt;
    }
    ComRef<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, devices.put_void()))) {
        return std::nullopt;
    }
    ComRef<IEnumMoniker> monikers;
    const HRESULT listed =
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0);
    std::vector<CameraInfo> cameras;
    if (listed == S_FALSE || (SUCCEEDED(listed) && monikers.get() == nullptr)) {
        return cameras;  // an empty category: no camera
    }
    if (FAILED(listed)) {
        return std::nullopt;
    }
    for (;;) {
        ComRef<IMoniker> moniker;
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK) {
            break;
        }
        ComRef<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) {
            continue;
        }
        // The name the web view gives the page as the camera's label: the
        // description where the device has one, its friendly name otherwise.
        std::string name = read_text(bag.get(), L"Description");
        if (name.empty()) {
            name = read_text(bag.get(), L"FriendlyName");
        }
        if (name.empty()) {
            continue;  // nothing to call it by, for the page or anyone
        }
        const std::string path = read_text(bag.get(), L"DevicePath");
        cameras.push_back({std::move(name), is_virtual_camera_path(path)});
    }
    return cameras;
}

}  // namespace vantrel
