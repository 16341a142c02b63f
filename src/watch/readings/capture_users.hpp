#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "watch/capture_use.hpp"

namespace vantrel {

// Pure rules that turn what each system's capture readings found into one
// CaptureReading, kept apart from the readings so that fixtures feed them.

// Whether a Windows audio endpoint belongs to no hardware device, by the
// PKEY_Device_EnumeratorName of its device (UTF-8): root-enumerated ("ROOT")
// or a software device ("SWD"), as virtual audio cables are, in any letter
// case. A bus ("USB", "HDAUDIO", "BTHENUM", ...) or no name at all is not.
bool is_virtual_audio_enumerator(std::string_view enumerator);

// One recording stream, as far as its process is known.
struct AudioRecorder {
    // Nothing when no running process could be named: no pid given, or the
    // claimed one did not exist when the stream began.
    std::optional<std::uint32_t> pid;
    // The pid is the system's (the kernel's, the audio engine's), or the
    // process it names held a connection to the sound server's socket when
    // the stream began.
    bool pid_checked = false;

    friend bool operator==(const AudioRecorder&, const AudioRecorder&) = default;
};

// The recorders of streams that ended before a reading took them, kept small
// whatever a client does between two readings (thousands of streams opened
// and closed): one entry per pid, checked only when every stream of it was,
// at most PIDS_LIMIT pids, and at most UNNAMED_LIMIT streams that name no
// process.
class EndedRecorders {
  public:
    static constexpr std::size_t PIDS_LIMIT = 4096;
    static constexpr std::size_t UNNAMED_LIMIT = 64;

    void add(const AudioRecorder& recorder);
    // Appends what it holds to `recorders` and forgets it.
    void take_into(std::vector<AudioRecorder>& recorders);
    void clear();

  private:
    std::map<std::uint32_t, bool> checked_by_pid_;
    std::size_t unnamed_ = 0;
};

// The recorders and the camera holders as one reading: one user per pid,
// ascending, checked only when every stream of it checked out (a forged
// claim beside a real stream of the same pid stays unchecked); the
// recorders that name no process counted apart. The camera holders come
// from the system, so they are checked. Pid 0 is no process and is left out.
CaptureReading capture_reading_of(const std::vector<AudioRecorder>& recorders,
                                  const std::vector<std::uint32_t>& camera_holders);

}  // namespace vantrel
