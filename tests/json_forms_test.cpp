/*
 * Pins the exact compact JSON text that to_json and to_json_array, passed through to_compact_text,
 * give for SuspiciousProcess and MonitorChange values, compared as whole strings so that member
 * order, separators and escapes are all checked at once. The cases cover numeric extremes, the
 * nested program object, each reason's text, escaping of names, invalid UTF-8 and arrays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/json.hpp"
#include "watch/monitor_change.hpp"
#include "watch/suspicious_process.hpp"

namespace vantrel {
namespace {

// Builds a record with the largest 32-bit pid and the largest 64-bit spike count, so the expected
// text shows both written as full integers. Its program is left empty, so all eight program texts
// come out as "".
SuspiciousProcess record(std::string name) {
    return {4294967295u,
            std::move(name),
            31,
            18446744073709551615ull,
            SuspicionReason::rhythmic_pattern,
            1765000000123,
            {}};
}

TEST(JsonForms, RecordIsOneCompactObjectInFieldOrder) {
    EXPECT_EQ(to_compact_text(to_json(record("chrome.exe"))),
              R"({"pid":4294967295,"name":"chrome.exe","memory_mb":31,)"
              R"("spike_count":18446744073709551615,"reason":"rhythmic_pattern",)"
              R"("timestamp":1765000000123,"program":{"path":"","description":"","product":"",)"
              R"("company":"","original_name":"","signer":"","signature":"","package":""}})");
}

// The eight braced texts fill path, description, product, company, original_name, signer,
// signature and package in that order. They carry quotes, a tab, backslashes and non-ASCII text,
// so the expected output shows quotes and backslashes escaped, the tab written as \t, and "Über"
// passed through as raw UTF-8.
TEST(JsonForms, ProgramIsTheSeventhMemberWithItsEightTextsInOrder) {
    SuspiciousProcess process = record("svc_helper.exe");
    process.program = {"%USERPROFILE%\\AppData\\x\\svc_helper.exe",
                       "Screen \"Helper\"",
                       "Assist\tSuite",
                       "Über GmbH",
                       "assist.exe",
                       "Assist \"Signing\" Ltd",
                       "untrusted",
                       "assist-tools:amd64"};
    EXPECT_EQ(to_compact_text(to_json(process)),
              R"({"pid":4294967295,"name":"svc_helper.exe","memory_mb":31,)"
              R"("spike_count":18446744073709551615,"reason":"rhythmic_pattern",)"
              R"("timestamp":1765000000123,"program":{)"
              R"("path":"%USERPROFILE%\\AppData\\x\\svc_helper.exe",)"
              R"("description":"Screen \"Helper\"","product":"Assist\tSuite",)"
              R"("company":"Über GmbH","original_name":"assist.exe",)"
              R"("signer":"Assist \"Signing\" Ltd","signature":"untrusted",)"
              R"("package":"assist-tools:amd64"}})");
}

// Each of the five reasons maps to its enumerator's own name, which is the value of the "reason"
// member.
TEST(JsonForms, EveryReasonHasItsText) {
    EXPECT_EQ(reason_text(SuspicionReason::frequent_spikes), "frequent_spikes");
    EXPECT_EQ(reason_text(SuspicionReason::new_heavy_process), "new_heavy_process");
    EXPECT_EQ(reason_text(SuspicionReason::rhythmic_pattern), "rhythmic_pattern");
    EXPECT_EQ(reason_text(SuspicionReason::hidden_from_capture), "hidden_from_capture");
    EXPECT_EQ(reason_text(SuspicionReason::overlay_window), "overlay_window");
}

struct EscapeCase {
    std::string name;
    std::string written;
};

class NameEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(NameEscapes, NameIsWrittenAsAJsonString) {
    // Only the name varies; all other members are zero or empty, so each case differs from the
    // template solely in the written name.
    SuspiciousProcess process{1, GetParam().name, 0, 0, SuspicionReason::frequent_spikes, 0, {}};
    EXPECT_EQ(to_compact_text(to_json(process)),
              R"({"pid":1,"name":)" + GetParam().written +
                  R"(,"memory_mb":0,"spike_count":0,"reason":"frequent_spikes","timestamp":0,)"
                  R"("program":{"path":"","description":"","product":"","company":"",)"
                  R"("original_name":"","signer":"","signature":"","package":""}})");
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameEscapes,
    ::testing::Values(EscapeCase{"a\"b", R"("a\"b")"}, EscapeCase{"a\\b", R"("a\\b")"},
                      EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      EscapeCase{std::string("\x00\x01\x0b\x1f", 4),
                                 R"("\u0000\u0001\u000b\u001f")"},
                      EscapeCase{" /\x7f", "\" /\x7f\""},  // only controls below U+0020 escape
                      EscapeCase{"\xc3\xb1"
                                 "\xe6\x97\xa5"
                                 "\xf0\x9f\x98\x80.exe",
                                 "\"\xc3\xb1\xe6\x97\xa5\xf0\x9f\x98\x80.exe\""},
                      EscapeCase{"", R"("")"}));

// A lone 0xff byte must not make writing throw; it comes out as U+FFFD's UTF-8 bytes right after
// "bad".
TEST(JsonForms, InvalidUtf8NeverThrows) {
    SuspiciousProcess process{1, "bad\xff", 0, 0, SuspicionReason::frequent_spikes, 0, {}};
    std::string text;
    ASSERT_NO_THROW(text = to_compact_text(to_json(process)));
    EXPECT_NE(text.find("bad\xef\xbf\xbd"), std::string::npos);
}

TEST(JsonForms, ListsAreArraysInOrder) {
    // An empty list gives "[]"; the two records below follow vector order, joined by a comma with
    // no spaces.
    EXPECT_EQ(to_compact_text(to_json_array(std::vector<SuspiciousProcess>{})), "[]");
    // The first record's program sets only its first text (path) and its eighth (package), showing
    // positional filling.
    std::vector<SuspiciousProcess> two{
        {1, "a", 1, 2, SuspicionReason::frequent_spikes, 3, {"/a", "", "", "", "", "", "", "b"}},
        {2, "b", 4, 5, SuspicionReason::new_heavy_process, 6, {}},
    };
    EXPECT_EQ(
        to_compact_text(to_json_array(two)),
        R"([{"pid":1,"name":"a","memory_mb":1,"spike_count":2,"reason":"frequent_spikes","timestamp":3,)"
        R"("program":{"path":"/a","description":"","product":"","company":"","original_name":"",)"
        R"("signer":"","signature":"","package":"b"}},)"
        R"({"pid":2,"name":"b","memory_mb":4,"spike_count":5,"reason":"new_heavy_process","timestamp":6,)"
        R"("program":{"path":"","description":"","product":"","company":"","original_name":"",)"
        R"("signer":"","signature":"","package":""}}])");
}

// ACTION_CONNECTED and ACTION_DISCONNECTED are written as "connected" and "disconnected", and each
// backslash of the device name is doubled.
TEST(JsonForms, MonitorChangesAreAnArrayOfFourMemberObjects) {
    std::vector<MonitorChange> changes{
        {"\\\\.\\DISPLAY2", ACTION_CONNECTED, 2, 1765000000000},
        {"\\\\.\\DISPLAY1", ACTION_DISCONNECTED, 2, 1765000000000},
    };
    EXPECT_EQ(
        to_compact_text(to_json_array(changes)),
        R"([{"monitor_name":"\\\\.\\DISPLAY2","action":"connected","total_monitors":2,"timestamp":1765000000000},)"
        R"({"monitor_name":"\\\\.\\DISPLAY1","action":"disconnected","total_monitors":2,"timestamp":1765000000000}])");
}

}  // namespace
}  // namespace vantrel
