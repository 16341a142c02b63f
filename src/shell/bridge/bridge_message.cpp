/*
 * Decodes one page message from JSON text into a BridgeMessage or a DecodeError. It checks size,
 * JSON shape, the id and the kind, in that order, and the kind then decides how the other members
 * are read. An error carries the message's id once the id is known, so the page can match the
 * error to its call; earlier failures carry none. Separate helpers check ids that arrive as
 * numbers or as decimal text against the same MAX_BRIDGE_ID bound.
 */
#include "shell/bridge/bridge_message.hpp"

#include "shell/app/app_handle.hpp"

namespace vantrel::shell {

namespace {

using Result = std::variant<BridgeMessage, DecodeError>;

// Parses without exceptions. Values nested deeper than the limit are left
// out and reported through `too_deep`; the parser keeps its own stack, so
// even very deep input costs no recursion.
std::optional<Json> parse_bounded(std::string_view text, bool& too_deep) {
    too_deep = false;
    // The parser calls this for each event with its nesting depth; returning false drops that
    // value, and the flag records that something was dropped.
    auto limit_depth = [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (static_cast<std::size_t>(depth) >= MAX_BRIDGE_JSON_DEPTH) {
            too_deep = true;
            return false;
        }
        return true;
    };
    // The final false turns off exceptions, so malformed text yields a discarded value instead of
    // throwing.
    Json value = Json::parse(text.begin(), text.end(), limit_depth, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A string member of bounded length, or nullptr.
const std::string* name_member(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return nullptr;
    }
    const auto& text = value->get_ref<const std::string&>();
    // An empty name, or one longer than MAX_BRIDGE_NAME_BYTES, is treated the same as a missing
    // member.
    if (text.empty() || text.size() > MAX_BRIDGE_NAME_BYTES) {
        return nullptr;
    }
    return &text;
}

std::optional<std::uint64_t> id_value(const Json* value) {
    // Only unsigned JSON numbers pass; negative, fractional and string ids are refused.
    if (value == nullptr || !value->is_number_unsigned()) {
        return std::nullopt;
    }
    const auto id = value->get<std::uint64_t>();
    if (id > MAX_BRIDGE_ID) {
        return std::nullopt;
    }
    return id;
}

// A command's arguments are whatever JSON the page sent: the command decides
// what they mean, and the watch's commands ignore them. A missing member
// stands for {}. Moved out of the parsed message, which is thrown away after
// decoding.
void take_command_args(Json& object, BridgeMessage& message) {
    auto args = object.find("args");
    // Any JSON is kept as sent here, null and arrays included.
    message.args = args == object.end() ? Json::object() : std::move(*args);
}

// The window's operations take an object; a missing or null member stands for {}.
bool take_operation_args(Json& object, BridgeMessage& message) {
    auto args = object.find("args");
    // Unlike command arguments, null here also becomes {}, and anything other than an object is
    // refused.
    if (args == object.end() || args->is_null()) {
        message.args = Json::object();
        return true;
    }
    if (!args->is_object()) {
        return false;
    }
    message.args = std::move(*args);
    return true;
}

Result error(std::uint64_t id, std::string text) {
    return DecodeError{id, std::move(text)};
}

Result decode_operation(Json& object, BridgeMessage message, std::string_view kind) {
    const std::uint64_t id = message.id;
    if (kind == "invoke") {
        const std::string* command = name_member(object, "cmd");
        if (command == nullptr) {
            return error(id, "invalid message: \"cmd\" must be a non-empty string");
        }
        take_command_args(object, message);
        message.operation = PageOperation::invoke_command;
        // The name is copied because the pointer refers into the parsed JSON, which is dropped
        // once decoding returns.
        message.command = *command;
        return message;
    }
    if (kind == "listen" || kind == "unlisten") {
        const std::string* event = name_member(object, "event");
        if (event == nullptr || !is_valid_event_name(*event)) {
            return error(id,
                         "invalid message: \"event\" must hold only letters, digits, "
                         "'-', '/', ':' and '_'");
        }
        message.event = *event;
        message.operation = PageOperation::listen_event;
        // Listen and unlisten share the event check; unlisten also needs a listener id, held to
        // the same bound as message ids.
        if (kind == "unlisten") {
            const auto listener = id_value(member(object, "listener"));
            if (!listener) {
                return error(id, "invalid message: \"listener\" must be a listener id");
            }
            message.operation = PageOperation::unlisten_event;
            message.listener = *listener;
        }
        return message;
    }
    if (kind == "window" || kind == "app") {
        const std::string* name = name_member(object, "op");
        if (name == nullptr) {
            return error(id, "invalid message: \"op\" must be a non-empty string");
        }
        // The two kinds decode alike and differ only in which name table the op is looked up in.
        // An unknown op is reported with its kind, as in "unknown window operation frobnicate".
        const auto operation =
            kind == "window" ? window_operation_named(*name) : app_operation_named(*name);
        if (!operation) {
            return error(id, "unknown " + std::string(kind) + " operation " + *name);
        }
        // The args are checked only after the op is known, so an unknown op is reported even when
        // its args are also wrong.
        if (!take_operation_args(object, message)) {
            return error(id, "invalid message: \"args\" must be an object");
        }
        message.operation = *operation;
        return message;
    }
    return error(id, "invalid message: unknown kind");
}

}  // namespace

std::variant<BridgeMessage, DecodeError> decode_bridge_message(std::string_view text) {
    // The size is checked before parsing, so oversized text costs no parsing work.
    if (text.size() > MAX_BRIDGE_MESSAGE_BYTES) {
        return DecodeError{std::nullopt, "message too large"};
    }
    bool too_deep = false;
    std::optional<Json> parsed = parse_bounded(text, too_deep);
    if (!parsed) {
        return DecodeError{std::nullopt, "malformed JSON"};
    }
    if (!parsed->is_object()) {
        return DecodeError{std::nullopt, "invalid message: not an object"};
    }
    const auto id = id_value(member(*parsed, "id"));
    if (!id) {
        return DecodeError{std::nullopt, "invalid message: missing or invalid id"};
    }
    // Checked only after the id, so a message whose id survived parsing gets a too-deep error tied
    // to its call.
    if (too_deep) {
        return error(*id, "invalid message: nested too deeply");
    }
    const Json* kind = member(*parsed, "kind");
    if (kind == nullptr || !kind->is_string()) {
        return error(*id, "invalid message: \"kind\" must be a string");
    }
    BridgeMessage message;
    message.id = *id;
    return decode_operation(*parsed, std::move(message), kind->get_ref<const std::string&>());
}

std::optional<std::uint64_t> bridge_id_of_number(double value) {
    // Written so that NaN fails every comparison and so is refused.
    if (!(value >= 0.0 && value <= static_cast<double>(MAX_BRIDGE_ID))) {
        return std::nullopt;
    }
    // The range check above makes the cast defined, and casting back exposes a fraction: 2.5
    // becomes 2, and 2.0 differs from 2.5.
    const auto id = static_cast<std::uint64_t>(value);
    if (static_cast<double>(id) != value) {
        return std::nullopt;  // a fraction
    }
    return id;
}

std::optional<std::uint64_t> bridge_id_of_text(std::string_view decimal) {
    // MAX_BRIDGE_ID has 16 digits.
    if (decimal.empty() || decimal.size() > 16) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    for (char c : decimal) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Leading zeros are accepted: "007" gives 7.
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (id > MAX_BRIDGE_ID) {
        return std::nullopt;
    }
    return id;
}

}  // namespace vantrel::shell
