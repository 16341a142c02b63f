/*
 * Pure rules over a PulseAudio-protocol server's property lists. They decide which pid a recording
 * stream is credited to and whether that pid came from the kernel. They also find the server's pid
 * and the path of its local socket, and tell virtual sources from hardware ones.
 */
#include "watch/readings/audio_claims.hpp"

#include <array>

#include "watch/readings/proc_text.hpp"

namespace vantrel {
namespace {

constexpr std::string_view PROCESS_ID = "application.process.id";
constexpr std::string_view SECURE_PID = "pipewire.sec.pid";
constexpr std::string_view CLIENT_API = "client.api";
constexpr std::string_view PULSE_CLIENT_API = "pipewire-pulse";
constexpr std::string_view DEVICE_BUS = "device.bus";
constexpr std::array<std::string_view, 4> VIRTUAL_SOURCE_MODULES = {
    "module-null-source", "module-virtual-source", "module-remap-source", "module-pipe-source"};

// The view points into the map's own string, so it lasts only as long as `properties` does.
std::optional<std::string_view> find(const AudioProperties& properties, std::string_view key) {
    auto found = properties.find(key);
    if (found == properties.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

// A pid as a property gives it; 0 names no process.
std::optional<std::uint32_t> pid_of(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> pid = parse_pid(*text);
    // A text that does not parse, or that parses to 0, gives nothing.
    return pid && *pid != 0 ? pid : std::nullopt;
}

}  // namespace

AudioClaim audio_claim(const AudioProperties& stream, const AudioProperties& client,
                       bool on_pipewire, std::optional<std::uint32_t> server_pid) {
    // On PipeWire the secure pid is trusted unless client.api says "pipewire-pulse"; a client with
    // no client.api at all compares unequal, so it takes this path.
    if (on_pipewire && find(client, CLIENT_API) != PULSE_CLIENT_API) {
        std::optional<std::uint32_t> pid = pid_of(find(client, SECURE_PID));
        // A secure pid equal to the pulse server's own pid names the server, not the recorder, so
        // the stream's claimed pid is used instead; with server_pid unknown, any secure pid
        // passes.
        if (pid && pid != server_pid) {
            return {pid, true};
        }
    }
    // The stream's own application.process.id takes precedence over its client's.
    std::optional<std::string_view> claimed = find(stream, PROCESS_ID);
    if (!claimed) {
        claimed = find(client, PROCESS_ID);
    }
    return {pid_of(claimed), false};
}

std::optional<std::uint32_t> pulse_server_pid(const AudioProperties& own_client,
                                              std::optional<std::uint32_t> listener) {
    // The watch's own secure pid is preferred; `listener` is used only when that pid is missing or
    // 0.
    if (std::optional<std::uint32_t> pid = pid_of(find(own_client, SECURE_PID))) {
        return pid;
    }
    return listener;
}

bool is_pipewire_server(std::string_view server_name) {
    return server_name.find("PipeWire") != std::string_view::npos;
}

std::optional<std::string> server_socket_path(std::string_view server) {
    // libpulse's "{machine-id}" prefix names the machine the server runs on.
    if (server.starts_with('{')) {
        const std::size_t close = server.find('}');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // "{abc}unix:/run/x" becomes "unix:/run/x", and then "/run/x" below.
        server.remove_prefix(close + 1);
    }
    if (server.starts_with("unix:")) {
        server.remove_prefix(5);
    }
    // This rejects "tcp:host", relative paths and any text containing a space.
    if (!server.starts_with('/') || server.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(server);
}

bool is_virtual_source(const AudioProperties& source, std::string_view driver) {
    // With no device.bus the source is virtual, whatever its driver.
    if (!find(source, DEVICE_BUS)) {
        return true;
    }
    // Dropping ".c" lets "module-null-source.c" match the bare module name.
    if (driver.ends_with(".c")) {
        driver.remove_suffix(2);
    }
    for (std::string_view module : VIRTUAL_SOURCE_MODULES) {
        if (driver == module) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel
