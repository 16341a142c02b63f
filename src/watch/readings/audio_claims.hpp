#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Pure rules over what a PulseAudio-protocol sound server (PulseAudio, or
// PipeWire's pulse server) tells about its streams and sources, kept apart
// from the reading so that they can be fed with fixtures.

// A property list as the server gives it: key to text.
using AudioProperties = std::map<std::string, std::string, std::less<>>;

// Whose a recording stream ("source output") is, as the server tells it.
struct AudioClaim {
    // Nothing when no pid is given, or it is not a pid.
    std::optional<std::uint32_t> pid;
    // The pid is the kernel's (PipeWire's `pipewire.sec.pid`, from the
    // socket's peer credentials, for a client that speaks PipeWire's own
    // protocol), not the recording program's own word.
    bool from_system = false;
};

// `stream`: the source output's properties; `client`: its client's (PipeWire
// keeps a native client's pid there only, and there only the server writes
// `pipewire.sec.pid`). `on_pipewire`: the server is PipeWire's, the only one
// that writes that key itself; elsewhere a program may write it as it likes.
// A client of PipeWire's pulse server has that server's own pid there
// (`server_pid`; its `client.api`, which the client itself may change, says
// "pipewire-pulse"), so only its `application.process.id` names it, in its
// own word.
AudioClaim audio_claim(const AudioProperties& stream, const AudioProperties& client,
                       bool on_pipewire, std::optional<std::uint32_t> server_pid);

// The pid of PipeWire's pulse server, which it gives its clients as their
// secure pid: the secure pid of the watch's own connection (`own_client`,
// its client's properties), since the watch is such a client; otherwise the
// process that listens on the server's socket (`listener`). The listener is
// the server only where the server made its socket: under socket activation
// (Debian's pipewire-pulse.socket) it is systemd's, so a pulse client that
// calls itself native would pass as checked under the server's pid.
std::optional<std::uint32_t> pulse_server_pid(const AudioProperties& own_client,
                                              std::optional<std::uint32_t> listener);

// Whether the server's name (pa_server_info's server_name: "pulseaudio", or
// "PulseAudio (on PipeWire 0.3.65)") is PipeWire's.
bool is_pipewire_server(std::string_view server_name);

// The path of the socket of a local server from libpulse's server string
// ("/run/user/1000/pulse/native", "unix:/…", "{machine-id}unix:/…"); nothing
// for a server over TCP or a text that names no absolute path.
std::optional<std::string> server_socket_path(std::string_view server);

// Whether a source that is no sink's monitor belongs to no hardware device:
// no `device.bus`, or made by a module that invents its sound (its driver,
// as the server names it: "module-null-source.c", "module-virtual-source.c",
// "module-remap-source.c", "module-pipe-source.c").
bool is_virtual_source(const AudioProperties& source, std::string_view driver);

}  // namespace vantrel
