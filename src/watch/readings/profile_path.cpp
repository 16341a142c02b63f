/*
 * Rewrites a Windows path that lies in a profile folder so it starts at %USERPROFILE%. It walks
 * path and profile component by component, skipping runs of either separator on both sides, and
 * compares components first exactly, then lower-cased.
 */
#include "watch/readings/profile_path.hpp"

#include <cstddef>

#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Where the run of separators that starts at `at` ends.
std::size_t skip_separators(std::string_view text, std::size_t at) {
    while (at < text.size() && is_separator(text[at])) {
        ++at;
    }
    return at;
}

std::size_t component_end(std::string_view text, std::size_t at) {
    while (at < text.size() && !is_separator(text[at])) {
        ++at;
    }
    return at;
}

}  // namespace

std::string path_from_profile(std::string_view path, std::string_view profile) {
    std::size_t in_path = 0;
    std::size_t in_profile = 0;
    bool compared = false;
    for (;;) {
        const std::size_t path_start = skip_separators(path, in_path);
        const std::size_t profile_start = skip_separators(profile, in_profile);
        // The profile's components are used up; in_path then sits just after the last matched path
        // component, at a separator or at the path's end.
        if (profile_start == profile.size()) {
            break;  // the whole profile matched (or it was empty)
        }
        // A separator on one side only: C:\x against \\server\x.
        if ((path_start == in_path) != (profile_start == in_profile)) {
            return std::string(path);
        }
        const std::size_t path_end = component_end(path, path_start);
        const std::size_t profile_end = component_end(profile, profile_start);
        const std::string_view path_part = path.substr(path_start, path_end - path_start);
        const std::string_view profile_part =
            profile.substr(profile_start, profile_end - profile_start);
        // An empty path part means the path ended before the profile did; "anna" against "ann"
        // differs as a whole component.
        if (path_part.empty() || (path_part != profile_part &&
                                  to_lower_full(path_part) != to_lower_full(profile_part))) {
            return std::string(path);
        }
        compared = true;
        in_path = path_end;
        in_profile = profile_end;
    }
    // A profile made only of separators matched nothing, so the path stays as it is.
    if (!compared) {
        return std::string(path);
    }
    // Example: "C:\Users\Ann\AppData\x.exe" with profile "C:\Users\ann" keeps "\AppData\x.exe" and
    // gives "%USERPROFILE%\AppData\x.exe"; the profile path itself gives "%USERPROFILE%".
    return "%USERPROFILE%" + std::string(path.substr(in_path));
}

}  // namespace vantrel
