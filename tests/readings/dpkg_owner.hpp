#pragma once

// What dpkg itself says of a path, for the tests of the package readings.
#include <cstdio>
#include <string>

namespace vantrel::testing {

// The package that dpkg-query -S names as the path's owner; "" when it names
// none (or there is no dpkg). dpkg knows nothing of merged /usr: ask it for
// the path as the package lists it.
inline std::string owner_by_dpkg(const std::string& path) {
    std::string answer;
    if (FILE* out = ::popen(("dpkg-query -S " + path + " 2>/dev/null").c_str(), "r")) {
        char line[512];
        if (std::fgets(line, sizeof(line), out) != nullptr) {
            answer = line;
        }
        ::pclose(out);
    }
    const std::size_t colon = answer.rfind(": ");
    return colon == std::string::npos ? "" : answer.substr(0, colon);
}

}  // namespace vantrel::testing
