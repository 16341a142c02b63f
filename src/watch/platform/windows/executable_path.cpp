// The raw executable path, for the helper rules of the engine's processes:
// the program's descendants in the WebView2 runtime's folder, or named as its
// executable before the first engine has named its browser process.
#include "watch/platform/windows/program_info.hpp"
#include "watch/platform/windows/wide_text.hpp"
#include "watch/readings.hpp"

namespace vantrel {

std::string read_executable_path(std::uint32_t pid) {
    const std::wstring path = image_path_of(pid, &OpenProcess);
    return wide_to_utf8(path);
}

}  // namespace vantrel
