// Feeds arbitrary bytes to the bridge's message decoder, as a hostile page
// could, and walks whatever it accepts the way the shell then does.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "shell/bridge/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = vantrel::shell::decode_bridge_message(text);
    if (auto* message = std::get_if<vantrel::shell::BridgeMessage>(&decoded)) {
        // The arguments are serialised again on their way to a command.
        const std::string again = vantrel::to_compact_text(message->args);
        if (!message->args.is_object() || again.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
