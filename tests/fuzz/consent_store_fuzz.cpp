// Feeds arbitrary bytes, as an export of the consent store (regedit's and
// reg.exe's text: UTF-16LE, a key a section, "name"=value lines), to the
// parser of the store's entries and to the rules that compare its paths with
// the running processes'. Any program may name itself so as to be in the
// store; only the values that the reading would take are handed on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "watch/readings/consent_store.hpp"
#include "watch/text/lower_case.hpp"
#include "watch/text/utf16.hpp"

namespace {

using vantrel::ConsentEntry;
using vantrel::RegistryValue;
using vantrel::fuzz::check;

// The reading's buffer for a value: a larger one is left out unread.
constexpr std::size_t VALUE_ROOM = 16;

std::optional<std::uint8_t> hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return static_cast<std::uint8_t>(c - u'0');
    }
    if (c >= u'a' && c <= u'f') {
        return static_cast<std::uint8_t>(c - u'a' + 10);
    }
    return std::nullopt;
}

// "xx,xx,..." as bytes; nothing when malformed or larger than the reading takes.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        const std::optional<std::uint8_t> high = hex_digit(text[at]);
        const std::optional<std::uint8_t> low =
            at + 1 < text.size() ? hex_digit(text[at + 1]) : std::nullopt;
        if (!high || !low || (at + 2 < text.size() && text[at + 2] != u',') ||
            bytes.size() == VALUE_ROOM) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

// A value as the export writes it: hex(b):… (REG_QWORD), hex(N):…, hex:…
// (REG_BINARY), dword:XXXXXXXX (REG_DWORD). Nothing for what the reading
// could not have read.
std::optional<RegistryValue> value_of(std::u16string_view text) {
    std::uint32_t type = 0;
    if (text.starts_with(u"dword:") && text.size() == 14) {
        std::vector<std::uint8_t> bytes(4);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::optional<std::uint8_t> high = hex_digit(text[6 + 2 * i]);
            const std::optional<std::uint8_t> low = hex_digit(text[7 + 2 * i]);
            if (!high || !low) {
                return std::nullopt;
            }
            bytes[3 - i] = static_cast<std::uint8_t>(*high << 4 | *low);
        }
        return RegistryValue{4, bytes};
    }
    if (text.starts_with(u"hex:")) {
        type = 3;
        text.remove_prefix(4);
    } else if (text.starts_with(u"hex(") && text.size() > 6 && text.substr(5, 2) == u"):") {
        const std::optional<std::uint8_t> digit = hex_digit(text[4]);
        if (!digit) {
            return std::nullopt;
        }
        type = *digit;
        text.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = hex_bytes(text);
    if (!bytes) {
        return std::nullopt;
    }
    return RegistryValue{type, std::move(*bytes)};
}

// The entries of the keys under a "NonPackaged" key, in the export's order.
std::vector<ConsentEntry> entries_of(std::u16string_view text) {
    std::vector<ConsentEntry> entries;
    bool in_entry = false;
    if (text.starts_with(u'\xFEFF')) {
        text.remove_prefix(1);
    }
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(u'\n'), text.size());
        std::u16string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with(u'\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with(u'[') && line.ends_with(u']')) {
            const std::u16string_view key = line.substr(1, line.size() - 2);
            const std::size_t last = key.rfind(u'\\');
            const std::u16string_view parent = key.substr(0, std::min(last, key.size()));
            in_entry = last != std::u16string_view::npos && parent.ends_with(u"\\NonPackaged");
            if (in_entry) {
                entries.push_back({std::u16string(key.substr(last + 1)), {}, {}});
            }
        } else if (in_entry && line.starts_with(u"\"LastUsedTime")) {
            for (auto [name, value] : {std::pair(std::u16string_view(u"\"LastUsedTimeStart\"="),
                                                 &ConsentEntry::last_used_start),
                                       std::pair(std::u16string_view(u"\"LastUsedTimeStop\"="),
                                                 &ConsentEntry::last_used_stop)}) {
                if (line.starts_with(name)) {
                    entries.back().*value = value_of(line.substr(name.size()));
                }
            }
        }
    }
    return entries;
}

// A REG_QWORD of 8 bytes, and whether it is 0.
std::optional<bool> qword_is_zero(const std::optional<RegistryValue>& value) {
    if (!value || value->type != vantrel::REGISTRY_QWORD || value->bytes.size() != 8) {
        return std::nullopt;
    }
    return std::all_of(value->bytes.begin(), value->bytes.end(), [](auto b) { return b == 0; });
}

// The path that an entry says is in use now, in UTF-8 with '\' for '#';
// nothing when it says anything else.
std::optional<std::string> path_in_use(const ConsentEntry& entry) {
    if (entry.name.empty() || entry.name.find(u'\0') != std::u16string::npos ||
        qword_is_zero(entry.last_used_start) != false ||
        qword_is_zero(entry.last_used_stop) != true) {
        return std::nullopt;
    }
    std::string path = vantrel::utf16_to_utf8(entry.name.data(), entry.name.size());
    std::replace(path.begin(), path.end(), '#', '\\');
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    const std::vector<ConsentEntry> entries = entries_of(text);
    const std::vector<std::string> paths = vantrel::consent_paths_in_use(entries);
    // Exactly the entries in use, in their order, each path as the store held it.
    std::vector<std::string> expected;
    std::vector<std::u16string_view> names;
    for (const ConsentEntry& entry : entries) {
        if (std::optional<std::string> path = path_in_use(entry)) {
            expected.push_back(std::move(*path));
            names.push_back(entry.name);
        }
    }
    check(paths == expected);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        check(vantrel::fuzz::is_utf8(path) && path.find('#') == std::string::npos);
        // The path names the executable at that path in any case.
        check(vantrel::consent_path_names(path, path));
        check(vantrel::consent_path_names(path, vantrel::to_lower_full(path)));
        check(!vantrel::consent_path_names(path, ""));
        if (i > 0) {
            check(vantrel::consent_path_names(path, paths[i - 1]) ==
                  vantrel::consent_path_names(paths[i - 1], path));
        }
        // The cheap test by the file name, as the process listing gives it,
        // lets through every process that the path names.
        const std::size_t last = names[i].rfind(u'#');
        if (last != std::u16string_view::npos && last + 1 < names[i].size()) {
            const std::u16string_view file = names[i].substr(last + 1);
            check(vantrel::consent_path_may_be(
                path, vantrel::lower_case_name_from_utf16(file.data(), file.size())));
        }
    }
    return 0;
}
