/*
 * Checks decode_bridge_message, which turns the JSON text of one page message into either a
 * BridgeMessage or a DecodeError, along with the two helpers that read an id sent beside the body.
 * Accepted messages are checked field by field. Rejected ones go through one parameterised suite,
 * which compares the error's id and a word its message must contain. The expectations show that a
 * failure in size, parsing or the id itself gives an error with no id, while any later failure
 * carries the id so the call can still be answered. The size and nesting caps are each probed at
 * and just past their limit.
 */
#include "shell/bridge/bridge_message.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vantrel::shell {
namespace {

// A well-formed invoke keeps its id and command name and becomes invoke_command, and its args stay
// as parsed JSON with nested arrays unchanged.
TEST(DecodeBridgeMessage, Invoke) {
    auto decoded =
        decode_bridge_message(R"({"id":7,"kind":"invoke","cmd":"echo","args":{"a":[1,"x"]}})");
    ASSERT_TRUE(std::holds_alternative<BridgeMessage>(decoded));
    const auto& message = std::get<BridgeMessage>(decoded);
    EXPECT_EQ(message.id, 7u);
    EXPECT_EQ(message.operation, PageOperation::invoke_command);
    EXPECT_EQ(message.command, "echo");
    EXPECT_EQ(message.args, Json::parse(R"({"a":[1,"x"]})"));
}

TEST(DecodeBridgeMessage, ACommandTakesArgumentsOfAnyJsonTypeAndNoneStandsForAnEmptyObject) {
    struct Case {
        const char* args_member;
        Json args;
    };
    // Each case splices an args member, or nothing, after cmd. With no member, args becomes an
    // empty object, but an explicit null stays null, so absent and null args differ.
    for (const Case& c :
         {Case{"", Json::object()}, Case{R"(,"args":null)", nullptr},
          Case{R"(,"args":[1,2])", Json::array({1, 2})}, Case{R"(,"args":"x")", "x"},
          Case{R"(,"args":7)", 7}, Case{R"(,"args":true)", true},
          Case{R"(,"args":{"a":1})", Json{{"a", 1}}}}) {
        // For example, the array case builds {"id":1,"kind":"invoke","cmd":"c","args":[1,2]}.
        const std::string text =
            std::string(R"({"id":1,"kind":"invoke","cmd":"c")") + c.args_member + "}";
        auto decoded = decode_bridge_message(text);
        ASSERT_TRUE(std::holds_alternative<BridgeMessage>(decoded)) << text;
        EXPECT_EQ(std::get<BridgeMessage>(decoded).args, c.args) << text;
    }
}

// Each kind maps to an operation, and for window and app the op string picks it. Event names may
// contain slash, colon, underscore and hyphen.
TEST(DecodeBridgeMessage, ListenUnlistenWindowAndApp) {
    struct Case {
        const char* text;
        PageOperation operation;
    };
    for (const Case& c : {
             Case{R"({"id":1,"kind":"listen","event":"monitor-alert"})",
                  PageOperation::listen_event},
             Case{R"({"id":2,"kind":"unlisten","event":"a/b:c_d","listener":3})",
                  PageOperation::unlisten_event},
             Case{R"({"id":3,"kind":"window","op":"innerSize"})", PageOperation::window_inner_size},
             Case{R"({"id":4,"kind":"window","op":"setAlwaysOnTop","args":{"value":true}})",
                  PageOperation::window_set_always_on_top},
             Case{R"({"id":5,"kind":"app","op":"version"})", PageOperation::app_version},
         }) {
        auto decoded = decode_bridge_message(c.text);
        ASSERT_TRUE(std::holds_alternative<BridgeMessage>(decoded)) << c.text;
        EXPECT_EQ(std::get<BridgeMessage>(decoded).operation, c.operation) << c.text;
    }
    // std::get throws if decoding failed, so this also shows that the unlisten message decodes,
    // with its event name and numeric listener kept as fields.
    auto unlisten = std::get<BridgeMessage>(
        decode_bridge_message(R"({"id":2,"kind":"unlisten","event":"e","listener":3})"));
    EXPECT_EQ(unlisten.event, "e");
    EXPECT_EQ(unlisten.listener, 3u);
}

// One rejected text, the id the DecodeError must carry (none when decoding stops before a valid id
// is read), and a fragment its message must contain.
struct RejectCase {
    std::string text;
    std::optional<std::uint64_t> id;  // the call the error answers, if any
    const char* says;
};

class DecodeBridgeMessageRejects : public ::testing::TestWithParam<RejectCase> {};

// Matching uses find, so says only has to appear somewhere in the message; for example, "id"
// passes for any wording that names the id.
TEST_P(DecodeBridgeMessageRejects, WithAnErrorForTheCallWhenItHasAnId) {
    const auto& c = GetParam();
    auto decoded = decode_bridge_message(c.text);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded)) << c.text;
    const auto& error = std::get<DecodeError>(decoded);
    EXPECT_EQ(error.id, c.id) << c.text;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
}

// The cases run roughly in the order decoding stops. Unparsable text, a root that is not an
// object, and a missing, non-integer, negative or too large id carry no id. A missing or wrong
// kind, cmd, args, event, listener or op carries the id read from the message. A cmd of 257 bytes
// is too long and an empty one is refused, and window and app args must be objects.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeBridgeMessageRejects,
    ::testing::Values(
        RejectCase{"", std::nullopt, "malformed"},
        RejectCase{"not json", std::nullopt, "malformed"},
        RejectCase{R"({"id":1,"kind":"invoke","cmd":"c")", std::nullopt, "malformed"},
        RejectCase{"{\"id\":1,\"kind\":\"invoke\",\"cmd\":\"\xff\"}", std::nullopt, "malformed"},
        // JavaScript writes a lone surrogate this way; the id is then read beside the body.
        RejectCase{R"({"id":1,"kind":"invoke","cmd":"c","args":{"n":"\ud800"}})", std::nullopt,
                   "malformed"},
        RejectCase{"[]", std::nullopt, "not an object"},
        RejectCase{"42", std::nullopt, "not an object"},
        RejectCase{R"({"kind":"invoke","cmd":"c"})", std::nullopt, "id"},
        RejectCase{R"({"id":"1","kind":"invoke","cmd":"c"})", std::nullopt, "id"},
        RejectCase{R"({"id":-1,"kind":"invoke","cmd":"c"})", std::nullopt, "id"},
        RejectCase{R"({"id":1.5,"kind":"invoke","cmd":"c"})", std::nullopt, "id"},
        RejectCase{R"({"id":9007199254740992,"kind":"invoke","cmd":"c"})", std::nullopt, "id"},
        RejectCase{R"({"id":1})", 1, "kind"}, RejectCase{R"({"id":1,"kind":7})", 1, "kind"},
        RejectCase{R"({"id":1,"kind":"explode"})", 1, "unknown kind"},
        RejectCase{R"({"id":2,"kind":"invoke"})", 2, "cmd"},
        RejectCase{R"({"id":2,"kind":"invoke","cmd":5})", 2, "cmd"},
        RejectCase{R"({"id":2,"kind":"invoke","cmd":""})", 2, "cmd"},
        RejectCase{R"({"id":2,"kind":"invoke","cmd":")" + std::string(257, 'c') + R"("})", 2,
                   "cmd"},
        RejectCase{R"({"id":3,"kind":"window","op":"title","args":[1]})", 3, "args"},
        RejectCase{R"({"id":3,"kind":"app","op":"name","args":"x"})", 3, "args"},
        RejectCase{R"({"id":4,"kind":"listen"})", 4, "event"},
        RejectCase{R"({"id":4,"kind":"listen","event":"bad name"})", 4, "event"},
        RejectCase{R"({"id":4,"kind":"listen","event":"<script>"})", 4, "event"},
        RejectCase{R"({"id":5,"kind":"unlisten","event":"e"})", 5, "listener"},
        RejectCase{R"({"id":5,"kind":"unlisten","event":"e","listener":"3"})", 5, "listener"},
        RejectCase{R"({"id":6,"kind":"window","op":"explode"})", 6, "unknown window operation"},
        RejectCase{R"({"id":6,"kind":"window","op":"version"})", 6, "unknown window operation"},
        RejectCase{R"({"id":6,"kind":"app","op":"innerSize"})", 6, "unknown app operation"},
        RejectCase{R"({"id":6,"kind":"window"})", 6, "op"}));

// The padding alone equals MAX_BRIDGE_MESSAGE_BYTES, so with the envelope the text is over the
// cap. The exact message and the missing id show the text is refused before parsing, since the id
// inside it is never read.
TEST(DecodeBridgeMessage, RefusesOversizedMessagesUnread) {
    std::string text = R"({"id":1,"kind":"invoke","cmd":"echo","args":{"x":")";
    text.append(MAX_BRIDGE_MESSAGE_BYTES, 'x');
    text += "\"}}";
    auto decoded = decode_bridge_message(text);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
    EXPECT_FALSE(std::get<DecodeError>(decoded).id.has_value());
    EXPECT_EQ(std::get<DecodeError>(decoded).message, "message too large");
}

TEST(DecodeBridgeMessage, AcceptsAMessageRightAtTheCap) {
    std::string text = R"({"id":1,"kind":"invoke","cmd":"echo","args":{"x":")";
    const std::string tail = "\"}}";
    // The padding fills exactly the room left by the prefix and tail, so the size equals the cap.
    // With the previous test, this pins the limit as inclusive.
    text.append(MAX_BRIDGE_MESSAGE_BYTES - text.size() - tail.size(), 'x');
    text += tail;
    ASSERT_EQ(text.size(), MAX_BRIDGE_MESSAGE_BYTES);
    EXPECT_TRUE(std::holds_alternative<BridgeMessage>(decode_bridge_message(text)));
}

// Builds a valid invoke whose args.x holds depth nested arrays; for example, depth 2 gives
// "args":{"x":[[]]}.
std::string nested_args(std::size_t depth) {
    return R"({"id":1,"kind":"invoke","cmd":"c","args":{"x":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
}

TEST(DecodeBridgeMessage, BoundsNesting) {
    // The message object and "args" take two levels of the limit.
    EXPECT_TRUE(std::holds_alternative<BridgeMessage>(
        decode_bridge_message(nested_args(MAX_BRIDGE_JSON_DEPTH - 2))));
    // One array level more than the accepted case exceeds MAX_BRIDGE_JSON_DEPTH. The error still
    // carries id 1, so depth is judged where the id is already known.
    auto deep = decode_bridge_message(nested_args(MAX_BRIDGE_JSON_DEPTH - 1));
    ASSERT_TRUE(std::holds_alternative<DecodeError>(deep));
    EXPECT_EQ(std::get<DecodeError>(deep).id, 1u);  // still answered
    EXPECT_EQ(std::get<DecodeError>(deep).message, "invalid message: nested too deeply");
    // Deep enough to overflow any recursive walk, and still just an error.
    const std::string very_deep = std::string(400000, '[') + std::string(400000, ']');
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decode_bridge_message(very_deep)));
}

// MAX_BRIDGE_ID equals 9007199254740991, the largest integer a JavaScript number holds exactly, so
// max + 1 is refused. Negative zero reads as 0, while NaN, infinity, fractions and negatives give
// no id.
TEST(BridgeIdBesideTheBody, IsAWholeNumberThatRoundTripsThroughJavaScript) {
    const double max = static_cast<double>(MAX_BRIDGE_ID);
    const std::pair<double, std::optional<std::uint64_t>> numbers[] = {
        {0.0, 0},
        {7.0, 7},
        {max, MAX_BRIDGE_ID},
        {max + 1.0, std::nullopt},
        {1e300, std::nullopt},
        {-1.0, std::nullopt},
        {-0.0, 0},
        {1.5, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& [number, id] : numbers) {
        EXPECT_EQ(bridge_id_of_number(number), id) << number;
    }
    // Text must be plain decimal digits. Leading zeros are allowed, but signs, spaces, decimal
    // points, exponents and the empty string are refused, and values past the maximum fail even
    // when they would overflow 64 bits.
    const std::pair<const char*, std::optional<std::uint64_t>> texts[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"9007199254740991", MAX_BRIDGE_ID},
        {"9007199254740992", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [text, id] : texts) {
        EXPECT_EQ(bridge_id_of_text(text), id) << text;
    }
}

}  // namespace
}  // namespace vantrel::shell
