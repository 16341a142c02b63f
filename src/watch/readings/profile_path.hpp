#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// A Windows path as a finding shows it: inside the person's profile folder it
// is written from %USERPROFILE% ("%USERPROFILE%\AppData\Local\x.exe"), so that
// the account name stays out of it; any other path is unchanged. The folder's
// components are compared as Windows compares file names, without regard to
// case, and only whole: C:\Users\ann is not inside C:\Users\an. Both texts
// are UTF-8; an empty profile leaves every path as it is.
std::string path_from_profile(std::string_view path, std::string_view profile);

}  // namespace vantrel
