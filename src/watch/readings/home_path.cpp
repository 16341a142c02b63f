#include "watch/readings/home_path.hpp"

namespace vantrel {

std::string path_from_home(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') {
        home.remove_suffix(1);
    }
    if (home.empty() || home == "/" || !path.starts_with(home)) {
        return std::string(path);
    }
    const std::string_view rest = path.substr(home.size());
    if (!rest.empty() && rest.front() != '/') {
        return std::string(path);
    }
    // Not `"~" + string`, which draws a false -Wrestrict from GCC 12 at -O2
    // (GCC bug 105329).
    std::string written(1, '~');
    written += rest;
    return written;
}

}  // namespace vantrel
