// Feeds arbitrary bytes to the parser of /proc/PID/stat, a line that another
// program's name runs through: any process may call itself "x) R 1 (".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_checks.hpp"
#include "watch/readings/proc_text.hpp"

using vantrel::fuzz::check;
using vantrel::fuzz::PAGE_SIZES;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the page size.
    const std::uint64_t page_size = PAGE_SIZES[data[0] % std::size(PAGE_SIZES)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::optional<vantrel::StatFields> fields = vantrel::parse_stat(text, page_size);
    const std::optional<std::string_view> comm = vantrel::parse_stat_comm(text);
    if (fields) {
        // The name is the one the name parser finds, and lies in the line.
        check(comm.has_value() && *comm == fields->comm);
        check(vantrel::fuzz::lies_within(fields->comm, text));
        if (fields->resident_bytes && page_size != 0) {
            check(*fields->resident_bytes % page_size == 0);
        }
    }
    return 0;
}
