#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// A Linux path inside `home` written from "~" ("/home/al/tools/x" with home
// "/home/al" becomes "~/tools/x"); any other path unchanged. Only whole
// folder names match: "/home/alice/x" is not inside "/home/al". A home that
// is empty or the root folder names no home.
std::string path_from_home(std::string_view path, std::string_view home);

}  // namespace vantrel
