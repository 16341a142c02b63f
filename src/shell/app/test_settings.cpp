/*
 * Reads test settings through test_setting and turns them into values; any unrecognised or
 * malformed text counts as not set.
 */
#include "shell/app/test_settings.hpp"

#include <charconv>
#include <string_view>

#include "watch/test_settings.hpp"

namespace vantrel::shell {

namespace {

constexpr int MAX_READY_DELAY_MS = 60000;

}  // namespace

std::optional<bool> test_permission_answer() {
    const auto answer = test_setting("VANTREL_TEST_PERMISSION_ANSWER");
    if (answer == "allow") {
        return true;
    }
    if (answer == "deny") {
        return false;
    }
    return std::nullopt;
}

bool test_mock_capture_devices() {
    return test_setting("VANTREL_TEST_MOCK_CAPTURE") == "1";
}

int test_ready_delay_ms() {
    const auto text = test_setting("VANTREL_TEST_READY_DELAY_MS");
    if (!text) {
        return 0;
    }
    int delay = 0;
    // from_chars accepts a leading minus and stops at the first non-digit. "-5" is caught by the
    // sign check, "12ms" because end stops short of the text's end, and "60001" or an overflowing
    // number fall back to 0.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), delay);
    if (error != std::errc() || end != text->data() + text->size() || delay < 0 ||
        delay > MAX_READY_DELAY_MS) {
        return 0;
    }
    return delay;
}

}  // namespace vantrel::shell
