#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vantrel {

// What a Windows executable's version resource says of it, each "" when
// the resource does not say.
struct VersionStrings {
    std::string description;    // FileDescription
    std::string product;        // ProductName
    std::string company;        // CompanyName
    std::string original_name;  // OriginalFilename

    friend bool operator==(const VersionStrings&, const VersionStrings&) = default;
};

// The strings of a version block (the bytes GetFileVersionInfoW gives: a
// VS_VERSIONINFO tree, little-endian), from the string table of the first
// translation that \VarFileInfo\Translation lists, decoded from UTF-16
// with U+FFFD for each unpaired surrogate. The block comes from any file
// on the machine, so every length in it is checked against its node and
// the block: a node that does not fit ends the walk of its parent, a value
// longer than its node is cut at the node's end, and one without a NUL
// ends there. A block without a translation gives no strings.
VersionStrings parse_version_block(std::span<const std::byte> block);

}  // namespace vantrel
