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
    // Who vouches for the file (ProgramOrigin, read off the scan's path).
    // Windows: the name on the signature's leaf certificate, embedded or by
    // catalog; always empty on Linux.
    std::string signer;
    // Windows: "valid", "untrusted", "invalid" or "none" (SIGNATURE_VALID…);
    // empty when not checked. Always empty on Linux.
    std::string signature;
    // Linux: the Debian package that owns the file; always empty on Windows.
    std::string package;

    friend bool operator==(const ProgramInfo&, const ProgramInfo&) = default;
};

// {"path":…,"description":…,"product":…,"company":…,"original_name":…,
//  "signer":…,"signature":…,"package":…}
Json to_json(const ProgramInfo& program);

}  // namespace vantrel
