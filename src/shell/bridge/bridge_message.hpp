#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/access/page_operation.hpp"
#include "watch/json.hpp"

namespace vantrel::shell {

// Larger messages are dropped unread; the page script refuses to send them.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = std::size_t{1} << 20;

// Deeper JSON is refused, so that no later recursive walk (serialising the
// arguments, copying them) can exhaust a thread's stack.
inline constexpr std::size_t MAX_BRIDGE_JSON_DEPTH = 64;

// Longest command or event name accepted.
inline constexpr std::size_t MAX_BRIDGE_NAME_BYTES = 256;

// Ids above this cannot round-trip through a JavaScript number.
inline constexpr std::uint64_t MAX_BRIDGE_ID = (std::uint64_t{1} << 53) - 1;

// One request from the page, checked for shape but not yet for access.
//
// Wire form (one JSON object per message):
//   {"id":7,"kind":"invoke","cmd":"get_monitor_count","args":{}}
//   {"id":8,"kind":"listen","event":"monitor-alert"}
//   {"id":9,"kind":"unlisten","event":"monitor-alert","listener":3}
//   {"id":10,"kind":"window","op":"innerSize"}
//   {"id":11,"kind":"app","op":"version"}
struct BridgeMessage {
    std::uint64_t id = 0;
    PageOperation operation = PageOperation::invoke_command;
    std::string command;         // invoke_command
    Json args = Json::object();  // invoke_command and window operations
    std::string event;           // listen_event, unlisten_event
    std::uint64_t listener = 0;  // unlisten_event
};

// Why a message was not accepted. With an id the page gets this as the
// error of that call; without one the message is dropped.
struct DecodeError {
    std::optional<std::uint64_t> id;
    std::string message;
};

// Never throws, whatever the input.
std::variant<BridgeMessage, DecodeError> decode_bridge_message(std::string_view text);

// The id that the bridge script posts beside a body, as the platform hands
// it over: a JavaScript number, or that number written in decimal. A whole
// number from 0 to MAX_BRIDGE_ID is an id; anything else (null, NaN, a
// fraction, a sign, more digits) is none.
std::optional<std::uint64_t> bridge_id_of_number(double value);
std::optional<std::uint64_t> bridge_id_of_text(std::string_view decimal);

}  // namespace vantrel::shell
