#pragma once

#include <string_view>

namespace vantrel::resources {

// The page shown when the main frame fails to load (load_error.html), with
// its fields still as {{NAME}} marks.
std::string_view load_error_html();

}  // namespace vantrel::resources
