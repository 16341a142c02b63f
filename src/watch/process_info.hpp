#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// One entry of a process snapshot.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;  // executable file name, UTF-8, lower case
    std::uint32_t parent_pid = 0;

    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

}  // namespace vantrel
