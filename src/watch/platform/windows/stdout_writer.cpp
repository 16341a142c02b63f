#include <windows.h>

#include <algorithm>
#include <thread>

#include "watch/diagnostics.hpp"

namespace vantrel {
namespace {

// A GUI program has standard streams only when its launcher gave it them.
HANDLE handle_of(LineStream stream) {
    HANDLE handle =
        GetStdHandle(stream == LineStream::standard_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

bool write_to_stream(LineStream stream, std::string_view text) {
    HANDLE out = handle_of(stream);
    if (out == nullptr) {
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

bool wait_for_output_reader_gone(std::chrono::milliseconds timeout) {
    HANDLE out = handle_of(LineStream::standard_output);
    if (out == nullptr || GetFileType(out) != FILE_TYPE_PIPE) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    // A pipe offers no wait for its reader's end: an empty write fails once the
    // reading end is closed. Asked every 50 ms.
    constexpr std::chrono::milliseconds SLICE{50};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DWORD written = 0;
        if (!WriteFile(out, "", 0, &written, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
                return true;
            }
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, SLICE));
    }
}

}  // namespace vantrel
