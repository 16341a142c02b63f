#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

// Whether a DirectShow video input with this device path (UTF-8, as its
// property bag gives it) is a virtual camera: one with no device path (a
// filter that registered itself in the video-input category) or with the path
// of a software device ("\\?\swd#…", "\\?\root#…", in any letter case) rather
// than of a bus ("\\?\usb#vid_…", "\\?\pci#…").
bool is_virtual_camera_path(std::string_view device_path);

// What Windows says about the session the program runs in.
struct SessionReadings {
    bool remote_session_metric = false;            // GetSystemMetrics(SM_REMOTESESSION)
    bool remote_control_metric = false;            // GetSystemMetrics(SM_REMOTECONTROL)
    std::optional<std::uint32_t> current_session;  // nothing when it cannot be read
    // GlassSessionId under HKLM\SYSTEM\CurrentControlSet\Control\Terminal Server;
    // nothing when the value is absent.
    std::optional<std::uint32_t> glass_session;
};

// A remote or remotely controlled session, after Microsoft's "Detecting the
// Remote Desktop Services environment": the remote-session metric; or, since
// that metric says local in a RemoteFX vGPU session, the session differing
// from the one at the physical console (GlassSessionId); or the metric that
// says the session is being controlled remotely.
bool is_remote_session(const SessionReadings& readings);

}  // namespace vantrel
