#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "watch/capture_use.hpp"

namespace vantrel {

// Whether a Windows audio endpoint belongs to no hardware device, by the
// PKEY_Device_EnumeratorName of its device (UTF-8): root-enumerated ("ROOT")
// or a software device ("SWD"), as virtual audio cables are, in any letter
// case. A bus ("USB", "HDAUDIO", "BTHENUM", ...) or no name at all is not.
bool is_virtual_audio_enumerator(std::string_view enumerator);

// One entry per pid, ascending: recording_audio for the pids in `recording`,
// using_camera for those in `camera`. Every pid comes from the system (the
// audio engine, the sensor monitor, the process listing), so each is
// checked. Pid 0 is no process and is left out.
CaptureReading merge_capture_uses(const std::vector<std::uint32_t>& recording,
                                  const std::vector<std::uint32_t>& camera);

}  // namespace vantrel
