#include <windows.h>

#include "watch/diagnostics.hpp"

namespace vantrel {

bool write_to_stdout(std::string_view text) {
    // A GUI program has a standard output only when its launcher gave it one.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return false;
    }
    while (!text.empty()) {
        DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!WriteFile(out, text.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace vantrel
