#pragma once

#include <optional>
#include <string_view>

#include "shell/app/app_config.hpp"

namespace vantrel::config {

// "MAJOR.MINOR.PATCH", then optionally "-" and a pre-release part, then
// optionally "+" and a build part. Numbers are decimal without leading
// zeros; the parts are dot-separated identifiers of letters, digits and
// "-", and numeric pre-release identifiers have no leading zeros either.
std::optional<shell::SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace vantrel::config
