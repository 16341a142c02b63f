#pragma once

#include <string>

#include "watch/json_fwd.hpp"

namespace vantrel {

// What a finding tells about the program behind a process. Every text is
// UTF-8 and empty when unknown.
struct ProgramInfo {
    // The executable's full path, written from the person's home folder where
    // it lies inside it ("~/tools/x" on Linux, "%USERPROFILE%\..." on Windows).
    std::string path;
    // The executable's own account of itself (its version resource on
    // Windows: FileDescription, ProductName, CompanyName, OriginalFilename).
    // Linux has no such resource: always empty there.
    std::string description;
    std::string product;
    std::string company;
    std::string original_name;

    friend bool operator==(const ProgramInfo&, const ProgramInfo&) = default;
};

// {"path":…,"description":…,"product":…,"company":…,"original_name":…}
Json to_json(const ProgramInfo& program);

}  // namespace vantrel
