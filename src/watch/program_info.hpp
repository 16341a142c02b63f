#pragma once

#include <string>

namespace vantrel {

// What a finding says about the program of a process: its executable's path
// and the executable's own account of itself. Each is "" when unknown.
struct ProgramInfo {
    std::string path;
    std::string description;
    std::string product;
    std::string company;
    std::string original_name;

    friend bool operator==(const ProgramInfo&, const ProgramInfo&) = default;
};

}  // namespace vantrel
