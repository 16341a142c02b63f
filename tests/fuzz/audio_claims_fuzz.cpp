// Feeds arbitrary bytes, as what pactl prints of a sound server ("info", then
// "list source-outputs", "list clients", "list sources"), to the rules that
// read the server's string and the properties that its clients write: a
// recorder chooses its own pid, and may write the keys that only PipeWire's
// server should.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "watch/readings/audio_claims.hpp"

namespace {

using vantrel::AudioClaim;
using vantrel::AudioProperties;
using vantrel::fuzz::check;

constexpr std::string_view PROCESS_ID = "application.process.id";
constexpr std::string_view SECURE_PID = "pipewire.sec.pid";
constexpr std::string_view CLIENT_API = "client.api";

// A source output, a client or a source, as pactl lists it.
struct Section {
    AudioProperties properties;
    std::string client;  // "Client: N"
    std::string driver;  // "Driver: X"
};

struct Printed {
    std::string server;  // "Server String: …"
    bool on_pipewire = false;
    std::vector<Section> outputs;
    std::map<std::string, Section, std::less<>> clients;  // by index
    std::vector<Section> sources;
};

Printed printed(std::string_view text) {
    Printed read;
    Section ignored;
    Section* section = &ignored;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with("Server String: ")) {
            read.server = line.substr(15);
        } else if (line.starts_with("Server Name: ")) {
            read.on_pipewire = vantrel::is_pipewire_server(line.substr(13));
        } else if (line.starts_with("Source Output #")) {
            section = &read.outputs.emplace_back();
        } else if (line.starts_with("Client #")) {
            section = &read.clients[std::string(line.substr(8))];
        } else if (line.starts_with("Source #")) {
            section = &read.sources.emplace_back();
        } else if (line.starts_with("\tClient: ")) {
            section->client = line.substr(9);
        } else if (line.starts_with("\tDriver: ")) {
            section->driver = line.substr(9);
        } else if (line.starts_with("\t\t")) {
            // key = "value"
            line.remove_prefix(2);
            const std::size_t equals = line.find(" = \"");
            if (equals != std::string_view::npos && line.ends_with('"')) {
                section->properties.insert_or_assign(
                    std::string(line.substr(0, equals)),
                    std::string(line.substr(equals + 4, line.size() - equals - 5)));
            }
        }
    }
    return read;
}

// The pid a property gives, as the rules read one: decimal digits, not 0.
std::optional<std::uint32_t> pid_in(const AudioProperties& properties, std::string_view key) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.empty() ||
        found->second.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::string_view digits = found->second;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos || digits.size() - first > 10) {
        return std::nullopt;
    }
    const unsigned long long pid = std::stoull(std::string(digits.substr(first)));
    if (pid > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(pid);
}

// The properties without the key; nothing when they have none, and so
// would give the same claim.
std::optional<AudioProperties> without(const AudioProperties& properties, std::string_view key) {
    const auto found = properties.find(key);
    if (found == properties.end()) {
        return std::nullopt;
    }
    AudioProperties fewer = properties;
    fewer.erase(fewer.find(key));
    return fewer;
}

bool same(const AudioClaim& a, const AudioClaim& b) {
    return a.pid == b.pid && a.from_system == b.from_system;
}

void check_claim(const AudioProperties& stream, const AudioProperties& client, bool on_pipewire,
                 std::optional<std::uint32_t> server_pid) {
    const AudioClaim claim = vantrel::audio_claim(stream, client, on_pipewire, server_pid);
    // The claim once the key is taken out of the stream's properties, and
    // out of the client's too where `from_client`.
    const auto same_without = [&](std::string_view key, bool from_client) {
        const std::optional<AudioProperties> fewer_stream = without(stream, key);
        const std::optional<AudioProperties> fewer_client =
            from_client ? without(client, key) : std::nullopt;
        if (!fewer_stream && !fewer_client) {
            return true;
        }
        return same(claim, vantrel::audio_claim(fewer_stream ? *fewer_stream : stream,
                                                fewer_client ? *fewer_client : client, on_pipewire,
                                                server_pid));
    };
    const auto api = client.find(CLIENT_API);
    const bool through_pulse_server = api != client.end() && api->second == "pipewire-pulse";
    if (claim.from_system) {
        // The kernel's word comes from PipeWire's server alone, for a client
        // of its own protocol, and is never the server's own pid.
        check(on_pipewire && !through_pulse_server && claim.pid != server_pid);
        check(claim.pid && claim.pid == pid_in(client, SECURE_PID));
    } else {
        // The program's own word: the stream's pid, or else its client's.
        const bool in_stream = stream.find(PROCESS_ID) != stream.end();
        check(claim.pid == pid_in(in_stream ? stream : client, PROCESS_ID));
    }
    // Whatever a program writes as the secure pid counts for nothing where
    // PipeWire does not write it; nor does what it writes as its api.
    if (!on_pipewire || through_pulse_server) {
        check(same_without(SECURE_PID, true));
    }
    if (!on_pipewire) {
        check(same_without(CLIENT_API, true));
    }
    // A stream's own secure pid is the program's word too.
    check(same_without(SECURE_PID, false));
}

void check_server(std::string_view server) {
    const std::optional<std::string> path = vantrel::server_socket_path(server);
    if (!path) {
        return;
    }
    // An absolute path, taken from the string's end, read the same in every form.
    check(path->starts_with('/') && path->find(' ') == std::string::npos);
    check(server.ends_with(*path));
    for (const std::string& form : {*path, "unix:" + *path, "{0123abcd}unix:" + *path}) {
        check(vantrel::server_socket_path(form) == path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Printed read = printed(std::string_view(reinterpret_cast<const char*>(data), size));
    check_server(read.server);
    const Section none;
    for (const Section& output : read.outputs) {
        const auto client = read.clients.find(output.client);
        const AudioProperties& client_properties =
            client == read.clients.end() ? none.properties : client->second.properties;
        // The server's pid unknown, or the one that PipeWire's pulse server
        // writes into each of its clients.
        for (const std::optional<std::uint32_t> server_pid :
             {std::optional<std::uint32_t>(), pid_in(client_properties, SECURE_PID)}) {
            for (const bool on_pipewire : {read.on_pipewire, !read.on_pipewire}) {
                check_claim(output.properties, client_properties, on_pipewire, server_pid);
            }
        }
    }
    for (const Section& source : read.sources) {
        // Without a bus a source is virtual; with one, only its driver decides.
        const bool virtual_source = vantrel::is_virtual_source(source.properties, source.driver);
        const auto bus = source.properties.find("device.bus");
        if (bus == source.properties.end()) {
            check(virtual_source);
        } else {
            check(vantrel::is_virtual_source({*bus}, source.driver) == virtual_source);
        }
    }
    return 0;
}
