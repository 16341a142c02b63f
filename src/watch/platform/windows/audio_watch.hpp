#pragma once

#include <optional>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/platform/windows/capture_sessions.hpp"

namespace vantrel {

// The program's one audio thread, started at the first call of either: every
// call into the audio engine is made there, and a caller waits for it only
// briefly, and not at all while a round is still running.

// Who recorded from a capture endpoint since the last take, after a fresh
// round where one finishes in time: at every call while there are endpoints,
// at every fifth while there are none, never where the engine lists no
// sessions at all (Wine). Called by one thread at a time.
CaptureSessions::Recorders take_recorders();

// The active capture endpoints as microphones, after a fresh round where one
// finishes in time, as last listed otherwise; nothing when none has been
// listed yet.
std::optional<std::vector<MicrophoneInfo>> list_microphones();

}  // namespace vantrel
