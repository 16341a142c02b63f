#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// What `signature` says (docs/detection.md, "Who vouches for the program").
// A trusted chain and a hash that matches the file.
inline constexpr std::string_view SIGNATURE_VALID = "valid";
// The hash matches; the chain does not reach a trusted root.
inline constexpr std::string_view SIGNATURE_UNTRUSTED = "untrusted";
// The file was changed after it was signed.
inline constexpr std::string_view SIGNATURE_INVALID = "invalid";
// No signature, embedded or by catalog.
inline constexpr std::string_view SIGNATURE_NONE = "none";

// Who vouches for the file behind a process: the part of its ProgramInfo that
// is read off the scan's path, since it can take long (a signature check
// hashes the whole file).
struct ProgramOrigin {
    std::string signer;
    std::string signature;
    std::string package;
    // False when the check was still running at the caller's deadline: the
    // values are then empty, and a later call gets the answer.
    bool settled = true;

    friend bool operator==(const ProgramOrigin&, const ProgramOrigin&) = default;
};

// The answer of a check that is still running.
inline ProgramOrigin unsettled_origin() {
    ProgramOrigin origin;
    origin.settled = false;
    return origin;
}

}  // namespace vantrel
