#pragma once

// The JSON type by name only, for headers that pass values along: the full
// library costs each translation unit several seconds to parse. Include
// "watch/json.hpp" where a value is built or read.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vantrel {

// Keys keep their insertion order, which the page's payloads rely on.
using Json = nlohmann::ordered_json;

// Compact form: no white space, strings escaped as JSON requires and
// everything else written as UTF-8; invalid UTF-8 becomes U+FFFD rather than
// throwing, so no system-provided text can make serialisation fail.
std::string to_compact_text(const Json& value);

}  // namespace vantrel
