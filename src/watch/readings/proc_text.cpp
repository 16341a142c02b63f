/*
 * Parses the text of Linux /proc files into numbers without touching the file system. The cursor
 * helpers take_field, skip_field and skip_fields consume a string_view from the front, stopping at
 * spaces and newlines. The public parsers chain them to walk statm, stat and loadavg field by
 * field, and resident_bytes turns page counts into bytes with an overflow check. parse_stat relies
 * on parse_stat_comm having found the last ')' before it counts fields from there. Its comm is a
 * view into the caller's text, which must outlive it.
 */
#include "watch/readings/proc_text.hpp"

#include <charconv>
#include <limits>

namespace vantrel {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void skip_spaces(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
}

// Reads one unsigned decimal field after any spaces; moves `text` past it.
std::optional<std::uint64_t> take_field(std::string_view& text) {
    skip_spaces(text);
    // Only a digit may start a field, so a signed value such as "-1", or nothing at all, is
    // refused here.
    if (text.empty() || !is_digit(text.front())) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value beyond 64 bits gives result_out_of_range, and so nothing.
    if (error != std::errc{}) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    // A field ends at a separator, not in the middle of other characters.
    if (!text.empty() && text.front() != ' ' && text.front() != '\n') {
        return std::nullopt;
    }
    return value;
}

// Skips one space-separated field of any form (some stat fields are signed).
bool skip_field(std::string_view& text) {
    skip_spaces(text);
    const std::size_t end = text.find_first_of(" \n");
    // end == 0 means the character after the spaces is a newline, so a field never reaches past
    // the end of a line.
    if (text.empty() || end == 0) {
        return false;
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return true;
}

bool skip_fields(std::string_view& text, int count) {
    for (int i = 0; i < count; ++i) {
        if (!skip_field(text)) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> resident_bytes(std::uint64_t pages, std::uint64_t page_size) {
    // Refuses a product beyond the 64-bit maximum before multiplying; a page size of 0 skips the
    // division and gives 0.
    if (page_size != 0 && pages > std::numeric_limits<std::uint64_t>::max() / page_size) {
        return std::nullopt;
    }
    return pages * page_size;
}

}  // namespace

std::optional<std::uint32_t> parse_pid(std::string_view entry_name) {
    if (entry_name.empty()) {
        return std::nullopt;
    }
    // Digits only, so "self", "+1" or " 1" is no pid; from_chars still refuses 4294967296 and
    // above as out of range.
    for (char c : entry_name) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
    }
    std::uint32_t pid = 0;
    auto [end, error] =
        std::from_chars(entry_name.data(), entry_name.data() + entry_name.size(), pid);
    if (error != std::errc{} || end != entry_name.data() + entry_name.size()) {
        return std::nullopt;
    }
    return pid;
}

std::optional<std::uint64_t> parse_statm_resident_bytes(std::string_view statm,
                                                        std::uint64_t page_size) {
    const std::optional<std::uint64_t> size = take_field(statm);
    const std::optional<std::uint64_t> resident = take_field(statm);
    // A size of 0 marks a process without a memory map, whose resident count says nothing.
    if (!size || !resident || *size == 0) {
        return std::nullopt;
    }
    return resident_bytes(*resident, page_size);
}

std::optional<StatmFields> parse_statm(std::string_view statm) {
    const std::optional<std::uint64_t> size = take_field(statm);
    const std::optional<std::uint64_t> resident = take_field(statm);
    const std::optional<std::uint64_t> shared = take_field(statm);
    const std::optional<std::uint64_t> text = take_field(statm);
    if (!size || !resident || !shared || !text) {
        return std::nullopt;
    }
    // Field 3, shared, must be present but is not kept.
    return StatmFields{.size = *size, .resident = *resident, .text = *text};
}

std::optional<std::uint64_t> statm_resident_bytes(const StatmFields& fields,
                                                  std::uint64_t page_size) {
    if (fields.size == 0) {
        return std::nullopt;
    }
    return resident_bytes(fields.resident, page_size);
}

std::optional<StatFields> parse_stat(std::string_view stat, std::uint64_t page_size) {
    const std::optional<std::string_view> comm = parse_stat_comm(stat);
    if (!comm) {
        return std::nullopt;
    }
    StatFields fields;
    fields.comm = *comm;
    // parse_stat_comm succeeded, so rfind finds a ')' here. Fields are counted from after it
    // because the name itself may hold ')' and spaces.
    std::string_view rest = stat.substr(stat.rfind(')') + 1);
    // Field 3, the state, then field 4.
    skip_spaces(rest);
    if (rest.empty()) {
        return std::nullopt;
    }
    // The state is one character; skip_field then moves past it and any rest of that field.
    fields.state = rest.front();
    if (!skip_field(rest)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> parent = take_field(rest);
    // Pids are 32 bits, so a larger parent is taken as malformed text.
    if (!parent || *parent > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    fields.parent_pid = static_cast<std::uint32_t>(*parent);
    // Fields 5 to 21.
    if (!skip_fields(rest, 17)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> start = take_field(rest);
    const std::optional<std::uint64_t> virtual_size = take_field(rest);
    const std::optional<std::uint64_t> resident = take_field(rest);
    if (!start || !virtual_size || !resident) {
        return std::nullopt;
    }
    fields.start_time = *start;
    // A virtual size of 0 leaves resident_bytes empty, as for a kernel thread or a zombie.
    if (*virtual_size != 0) {
        fields.resident_bytes = resident_bytes(*resident, page_size);
    }
    // Fields 25 to 37, then field 38.
    if (skip_fields(rest, 13)) {
        skip_spaces(rest);
        fields.other_thread = rest.starts_with("-1 ") || rest == "-1" || rest.starts_with("-1\n");
    }
    return fields;
}

std::optional<std::string_view> parse_stat_comm(std::string_view stat) {
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // close < open happens with text such as ") x (", which gives nothing. Example: "12 (a) b) S
    // 1" gives comm "a) b".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    return stat.substr(open + 1, close - open - 1);
}

std::optional<std::uint32_t> parse_loadavg_last_pid(std::string_view loadavg) {
    // Skips the three averages and the running/total count: in "0.52 0.58 0.59 6/272 3343" the
    // field taken is 3343, which must end at a space, a newline or the text's end.
    if (!skip_fields(loadavg, 4)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> last = take_field(loadavg);
    if (!last || *last > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*last);
}

std::string_view executable_file_name(std::string_view exe_link_target) {
    constexpr std::string_view deleted = " (deleted)";
    // The suffix goes first so that "/usr/bin/vim (deleted)" gives "vim". A target ending in "/"
    // gives the empty name, and one with no "/" is returned whole.
    if (exe_link_target.ends_with(deleted)) {
        exe_link_target.remove_suffix(deleted.size());
    }
    const std::size_t slash = exe_link_target.rfind('/');
    if (slash != std::string_view::npos) {
        exe_link_target.remove_prefix(slash + 1);
    }
    return exe_link_target;
}

}  // namespace vantrel
