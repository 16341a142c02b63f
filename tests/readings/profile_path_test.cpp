#include "watch/readings/profile_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantrel {
namespace {

TEST(PathFromProfile, WritesOnlyPathsInsideTheProfileFromIt) {
    struct Case {
        std::string_view path;
        std::string_view profile;
        std::string_view shown;
    } cases[] = {
        {R"(C:\Users\ann\AppData\Local\x.exe)", R"(C:\Users\ann)",
         R"(%USERPROFILE%\AppData\Local\x.exe)"},
        // Windows compares file names without regard to case, beyond ASCII too.
        {R"(c:\users\ANN\tools\x.exe)", R"(C:\Users\ann)", R"(%USERPROFILE%\tools\x.exe)"},
        {"C:\\Users\\\xC3\x84SA\\x.exe", "C:\\Users\\\xC3\xA4sa", R"(%USERPROFILE%\x.exe)"},
        // A profile written with a separator at its end, or with '/'.
        {R"(C:\Users\ann\x.exe)", R"(C:\Users\ann\)", R"(%USERPROFILE%\x.exe)"},
        {R"(C:\Users\ann\x.exe)", "C:/Users/ann", R"(%USERPROFILE%\x.exe)"},
        {R"(C:\Users\ann)", R"(C:\Users\ann)", "%USERPROFILE%"},
        // Whole components only.
        {R"(C:\Users\anna\x.exe)", R"(C:\Users\ann)", R"(C:\Users\anna\x.exe)"},
        {R"(C:\Users\an\x.exe)", R"(C:\Users\ann)", R"(C:\Users\an\x.exe)"},
        // Outside the profile, or above it.
        {R"(C:\Program Files\x\x.exe)", R"(C:\Users\ann)", R"(C:\Program Files\x\x.exe)"},
        {R"(C:\Users\x.exe)", R"(C:\Users\ann)", R"(C:\Users\x.exe)"},
        {R"(D:\Users\ann\x.exe)", R"(C:\Users\ann)", R"(D:\Users\ann\x.exe)"},
        {R"(Z:\tmp\svc_helper.exe)", R"(C:\users\ann)", R"(Z:\tmp\svc_helper.exe)"},
        // A network profile, and a path that only resembles it.
        {R"(\\srv\home\ann\x.exe)", R"(\\srv\home\ann)", R"(%USERPROFILE%\x.exe)"},
        {R"(srv\home\ann\x.exe)", R"(\\srv\home\ann)", R"(srv\home\ann\x.exe)"},
        // No profile known.
        {R"(C:\Users\ann\x.exe)", "", R"(C:\Users\ann\x.exe)"},
        {R"(C:\Users\ann\x.exe)", R"(\)", R"(C:\Users\ann\x.exe)"},
        {"", R"(C:\Users\ann)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_from_profile(c.path, c.profile), c.shown) << c.path << " in " << c.profile;
    }
}

}  // namespace
}  // namespace vantrel
