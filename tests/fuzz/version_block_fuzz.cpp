// Feeds arbitrary bytes to the parser of a version resource, which comes from
// any executable file on the machine.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "watch/readings/version_block.hpp"

namespace {

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool is_utf8(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > text.size()) {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[at + next]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto block = std::as_bytes(std::span(data, size));
    const vantrel::VersionStrings strings = vantrel::parse_version_block(block);
    for (const std::string* text :
         {&strings.description, &strings.product, &strings.company, &strings.original_name}) {
        check(is_utf8(*text));
        // A UTF-16 unit of 2 bytes gives at most 3 bytes of UTF-8.
        check(text->size() <= size / 2 * 3);
    }
    return 0;
}
