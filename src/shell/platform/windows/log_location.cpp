#include "shell/app/log_location.hpp"

#include <string>

#include "shell/platform/windows/win32_text.hpp"

namespace vantrel::shell {

std::filesystem::path log_file_path(const AppIdentity& identity) {
    const std::string folder = platform::local_app_data_folder();
    if (folder.empty()) {
        return {};
    }
    // UTF-8 in, so that a user name beyond the ANSI code page still works.
    const std::string utf8 = folder + "\\" + identity.identifier + "\\vantrel.log";
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace vantrel::shell
