// Feeds arbitrary bytes to the parser of a version resource, which comes from
// any executable file on the machine.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_checks.hpp"
#include "watch/readings/version_block.hpp"

using vantrel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto block = std::as_bytes(std::span(data, size));
    const vantrel::VersionStrings strings = vantrel::parse_version_block(block);
    for (const std::string* text :
         {&strings.description, &strings.product, &strings.company, &strings.original_name}) {
        check(vantrel::fuzz::is_utf8(*text));
        // A UTF-16 unit of 2 bytes gives at most 3 bytes of UTF-8.
        check(text->size() <= size / 2 * 3);
    }
    return 0;
}
