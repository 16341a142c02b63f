// Feeds arbitrary bytes to the origin parser that decides, at every call,
// whether a page is the application's own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/access/page_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto origin = vantrel::shell::origin_of(text)) {
        // An origin always survives its own serialisation.
        const auto again = vantrel::shell::origin_of(vantrel::shell::serialise_origin(*origin));
        if (!again || !(*again == *origin)) {
            __builtin_trap();
        }
    }
    return 0;
}
