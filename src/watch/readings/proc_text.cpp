#include "watch/readings/proc_text.hpp"

#include <charconv>
#include <limits>

namespace vantrel {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one unsigned decimal field after any spaces; moves `text` past it.
std::optional<std::uint64_t> take_field(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    if (text.empty() || !is_digit(text.front())) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

}  // namespace

std::optional<std::uint32_t> parse_pid(std::string_view entry_name) {
    if (entry_name.empty()) {
        return std::nullopt;
    }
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
    if (!size || !resident || *size == 0) {
        return std::nullopt;
    }
    if (page_size != 0 && *resident > std::numeric_limits<std::uint64_t>::max() / page_size) {
        return std::nullopt;
    }
    return *resident * page_size;
}

std::optional<std::string_view> parse_stat_comm(std::string_view stat) {
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    return stat.substr(open + 1, close - open - 1);
}

std::string_view executable_file_name(std::string_view exe_link_target) {
    constexpr std::string_view deleted = " (deleted)";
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
