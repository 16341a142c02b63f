// What the sound server's properties say about a recording stream's process
// and a source's hardware, on fixtures as PulseAudio and PipeWire give them.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/case_names.hpp"
#include "watch/readings/audio_claims.hpp"

namespace vantrel {
namespace {

// One audio_claim input with the expected pid and from_system flag, where from_system marks a pid
// that came from the system rather than the client's own word. own_client and listener feed
// pulse_server_pid and by default both point at 18084.
struct ClaimCase {
    const char* what;
    AudioProperties stream;
    AudioProperties client;
    bool on_pipewire;
    AudioClaim expected;
    // The watch's own connection's client: PipeWire's pulse server gives it
    // its own pid (18084) as the secure pid.
    AudioProperties own_client = {{"pipewire.sec.pid", "18084"}, {"client.api", "pipewire-pulse"}};
    std::optional<std::uint32_t> listener = 18084;  // who listens on the socket
};

// Prints only the description, so failures name the case instead of dumping the struct.
void PrintTo(const ClaimCase& c, std::ostream* out) {
    *out << c.what;
}

class AudioClaims : public ::testing::TestWithParam<ClaimCase> {};

// pulse_server_pid takes the own connection client's secure pid when it has one and otherwise uses
// the socket listener. In the socket-started case the listener is 1, but the result still follows
// 18084. Only pid and from_system are checked.
TEST_P(AudioClaims, NameTheProcessAndWhoseWordItIs) {
    const AudioClaim claim =
        audio_claim(GetParam().stream, GetParam().client, GetParam().on_pipewire,
                    pulse_server_pid(GetParam().own_client, GetParam().listener));
    EXPECT_EQ(claim.pid, GetParam().expected.pid);
    EXPECT_EQ(claim.from_system, GetParam().expected.from_system);
}

// A stream that names its own pid with no secure pid, used for the plain PulseAudio case.
const AudioProperties PAREC = {{"application.name", "parec"},
                               {"application.process.id", "17827"},
                               {"application.process.binary", "pacat"}};

// When the client's pipewire.sec.pid equals the pulse server's pid, it only names the server, so
// the stream's application.process.id is used, unmarked, whatever client.api says. When the secure
// pid differs, as 18098 does, it wins over application.process.id 1 and is marked from_system. Off
// PipeWire a secure pid is ignored. The stream's own pid comes before the client's. "12ab", "-1",
// "0" and a value beyond 32 bits are all rejected and give no pid.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioClaims,
    ::testing::Values(
        ClaimCase{"a PulseAudio client, in its own word", PAREC, {}, false, {17827, false}},
        ClaimCase{"a client of PipeWire's pulse server, in its own word",
                  {{"application.process.id", "18096"}},
                  {{"pipewire.sec.pid", "18084"},
                   {"client.api", "pipewire-pulse"},
                   {"application.process.id", "18096"}},
                  true,
                  {18096, false}},
        ClaimCase{"a native PipeWire client, by the kernel",
                  {{"application.name", "pw-record"}},
                  {{"pipewire.sec.pid", "18098"}, {"application.process.id", "1"}},
                  true,
                  {18098, true}},
        // Seen: PULSE_PROP_OVERRIDE="client.api='native'" makes the client's
        // api "native"; its secure pid stays pipewire-pulse's own.
        ClaimCase{"a pulse client that calls itself native",
                  {{"application.process.id", "15654"}, {"pipewire.sec.pid", "1"}},
                  {{"pipewire.sec.pid", "18084"},
                   {"client.api", "native"},
                   {"application.process.id", "15654"}},
                  true,
                  {15654, false}},
        // Seen with the socket made and listened on by another process, as
        // systemd does for pipewire-pulse.socket: the listener's pid is that
        // process's, the secure pids stay the server's.
        ClaimCase{"a pulse client that calls itself native, the server started by its socket",
                  {{"application.process.id", "15654"}},
                  {{"pipewire.sec.pid", "18084"},
                   {"client.api", "native"},
                   {"application.process.id", "15654"}},
                  true,
                  {15654, false},
                  {{"pipewire.sec.pid", "18084"}, {"client.api", "pipewire-pulse"}},
                  1},
        // Where the watch's own connection tells none, the listener is the server.
        ClaimCase{"a pulse client that calls itself native, the own connection telling nothing",
                  {{"application.process.id", "15654"}},
                  {{"pipewire.sec.pid", "18084"},
                   {"client.api", "native"},
                   {"application.process.id", "15654"}},
                  true,
                  {15654, false},
                  {},
                  18084},
        ClaimCase{"a secure pid written by the program itself under PulseAudio",
                  {{"application.process.id", "300"}},
                  {{"pipewire.sec.pid", "1"}},
                  false,
                  {300, false}},
        ClaimCase{"the client's word where the stream has none",
                  {},
                  {{"application.process.id", "42"}},
                  false,
                  {42, false}},
        ClaimCase{"no pid", {{"application.name", "x"}}, {}, false, {std::nullopt, false}},
        ClaimCase{"not a pid",
                  {{"application.process.id", "12ab"}},
                  {{"pipewire.sec.pid", "-1"}},
                  true,
                  {std::nullopt, false}},
        ClaimCase{"zero and too large",
                  {{"application.process.id", "0"}},
                  {{"pipewire.sec.pid", "99999999999"}},
                  true,
                  {std::nullopt, false}}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

// A bare "pulseaudio" is not taken as PipeWire. server_socket_path accepts an absolute path,
// strips "unix:" and skips a leading braced token. TCP addresses, an unclosed brace, an empty
// string and a relative path give nullopt.
TEST(AudioServer, ItsKindAndItsSocket) {
    EXPECT_TRUE(is_pipewire_server("PulseAudio (on PipeWire 0.3.65)"));
    EXPECT_FALSE(is_pipewire_server("pulseaudio"));
    EXPECT_EQ(server_socket_path("/run/user/1000/pulse/native"), "/run/user/1000/pulse/native");
    EXPECT_EQ(server_socket_path("unix:/tmp/a/pulse/native"), "/tmp/a/pulse/native");
    EXPECT_EQ(server_socket_path("{3d1219c7c4c5404aaa1f6d2a48adfda4}unix:/tmp/s"), "/tmp/s");
    EXPECT_EQ(server_socket_path("tcp:localhost:4713"), std::nullopt);
    EXPECT_EQ(server_socket_path("{unclosed/tmp/s"), std::nullopt);
    EXPECT_EQ(server_socket_path(""), std::nullopt);
    EXPECT_EQ(server_socket_path("relative/native"), std::nullopt);
}

// is_virtual_source looks at the properties and at the owning module's name. A source with a bus
// is real under the ALSA card module or PipeWire, and a source without one is virtual.
TEST(AudioSources, VirtualWithoutABusOrFromAModuleThatMakesItsSound) {
    const AudioProperties usb = {{"device.bus", "usb"}, {"device.api", "alsa"}};
    EXPECT_FALSE(is_virtual_source(usb, "module-alsa-card.c"));
    EXPECT_FALSE(is_virtual_source(usb, "PipeWire"));
    EXPECT_TRUE(is_virtual_source({{"device.class", "abstract"}}, "module-null-source.c"));
    EXPECT_TRUE(is_virtual_source({}, "PipeWire"));
    // A remapped source copies its master's properties, bus and all.
    EXPECT_TRUE(is_virtual_source(usb, "module-remap-source.c"));
    EXPECT_TRUE(is_virtual_source(usb, "module-virtual-source.c"));
    EXPECT_TRUE(is_virtual_source(usb, "module-pipe-source.c"));
    EXPECT_TRUE(is_virtual_source(usb, "module-null-source"));
    // The module name must match whole, with ".c" optional, so a longer name sharing the prefix is
    // not a virtual-source module.
    EXPECT_FALSE(is_virtual_source(usb, "module-null-sourcery.c"));
}

}  // namespace
}  // namespace vantrel
