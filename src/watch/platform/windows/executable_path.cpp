// The raw executable path, for a helper-folder test of the engine's
// processes. WebView2 names its browser process, so the engine has no helper
// folder on Windows and the scan does not ask for it here; it answers all
// the same.
#include "watch/platform/windows/program_info.hpp"
#include "watch/readings.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {

std::string read_executable_path(std::uint32_t pid) {
    const std::wstring path = image_path_of(pid, &OpenProcess);
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(path.data()), path.size());
}

}  // namespace vantrel
