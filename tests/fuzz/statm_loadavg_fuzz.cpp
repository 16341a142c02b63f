// Feeds arbitrary bytes to the parsers of the kernel's /proc/PID/statm
// (the first byte odd) and /proc/loadavg (even), read for every process at
// every scan; the rest of the input is the file's text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "watch/readings/proc_text.hpp"

namespace {

using vantrel::fuzz::check;

void check_statm(std::string_view text) {
    const std::optional<vantrel::StatmFields> fields = vantrel::parse_statm(text);
    if (!fields) {
        return;
    }
    // The fields read the same once written as the kernel writes them.
    const std::string again = std::to_string(fields->size) + ' ' +
                              std::to_string(fields->resident) + " 0 " +
                              std::to_string(fields->text) + " 0 0 0\n";
    const std::optional<vantrel::StatmFields> reread = vantrel::parse_statm(again);
    check(reread && reread->size == fields->size && reread->resident == fields->resident &&
          reread->text == fields->text);
    for (const std::uint64_t page_size : vantrel::fuzz::PAGE_SIZES) {
        // The resident set of the text is that of its fields: whole pages,
        // none for a process without a memory map.
        const std::optional<std::uint64_t> bytes =
            vantrel::statm_resident_bytes(*fields, page_size);
        check(vantrel::parse_statm_resident_bytes(text, page_size) == bytes);
        check(!bytes || fields->size != 0);
        if (bytes && page_size != 0) {
            check(*bytes / page_size == fields->resident && *bytes % page_size == 0);
        }
    }
}

void check_loadavg(std::string_view text) {
    const std::optional<std::uint32_t> last = vantrel::parse_loadavg_last_pid(text);
    if (!last) {
        return;
    }
    // The pid is one the text wrote, and reads the same once written again.
    check(text.find(std::to_string(*last)) != std::string_view::npos);
    check(vantrel::parse_loadavg_last_pid("0.52 0.58 0.59 6/272 " + std::to_string(*last) + "\n") ==
          last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 1) {
        check_statm(text);
    } else {
        check_loadavg(text);
    }
    return 0;
}
