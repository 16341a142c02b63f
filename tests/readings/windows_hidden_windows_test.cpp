// The reading of windows hidden from capture against real windows of another
// process (run under Wine by ctest, with the cross tests' X display). The
// enumeration, the visibility and the owners are the real calls; the display
// affinity comes from a stand-in, because Wine answers WDA_NONE for every
// window and cannot set anything else.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "watch/platform/windows/hidden_windows.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::WindowsChild;

constexpr DWORD AFFINITY_NONE = 0x00;      // WDA_NONE
constexpr DWORD AFFINITY_MONITOR = 0x01;   // WDA_MONITOR: black in a capture
constexpr DWORD AFFINITY_EXCLUDED = 0x11;  // WDA_EXCLUDEFROMCAPTURE: left out

// The helper process and the handles of its windows.
struct WindowOwner {
    explicit WindowOwner(int visible)
        : child(beside_this_program(L"window_owner.exe"), std::to_wstring(visible)) {
        while (std::optional<std::string> line = child.read_line()) {
            if (*line == "ready" || *line == "no window") {
                ready = *line == "ready";
                return;
            }
            const std::size_t space = line->find(' ');
            const auto window = reinterpret_cast<HWND>(
                static_cast<std::uintptr_t>(std::stoull(line->substr(space + 1))));
            (line->starts_with("visible") ? visible_windows : invisible_windows).push_back(window);
        }
    }
    WindowsChild child;
    std::vector<HWND> visible_windows;
    std::vector<HWND> invisible_windows;
    bool ready = false;
};

// A visible window of the test's own process.
struct OwnWindow {
    OwnWindow() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"vantrel-own-window";
        RegisterClassW(&window_class);
        window =
            CreateWindowExW(WS_EX_TOOLWINDOW, L"vantrel-own-window", L"", WS_POPUP | WS_VISIBLE, 0,
                            0, 20, 20, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnWindow() {
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
    HWND window = nullptr;
};

// What the stand-in answers for the windows it is told about (WDA_NONE for
// every other one).
struct AffinityScript {
    std::vector<HWND> windows;
    DWORD affinity = AFFINITY_NONE;
    BOOL succeeds = TRUE;
};
AffinityScript script;

BOOL WINAPI scripted_affinity(HWND window, DWORD* affinity) {
    if (std::find(script.windows.begin(), script.windows.end(), window) == script.windows.end()) {
        *affinity = AFFINITY_NONE;
        return TRUE;
    }
    *affinity = script.affinity;  // written even when the call fails: it must not count
    return script.succeeds;
}

bool lists(const std::vector<std::uint32_t>& pids, DWORD pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

enum class Windows { helpers_visible, helpers_invisible, own };

struct AffinityCase {
    const char* what;
    Windows windows;  // the windows that have the affinity
    DWORD affinity;
    BOOL succeeds;
    bool helper_listed;
};

TEST(WindowsHiddenWindows, ListsTheOwnerOfAVisibleWindowWithAnAffinityOnceAndNeverItself) {
    WindowOwner owner(2);
    if (!owner.ready) {
        GTEST_SKIP() << "no X display: windows cannot be created";
    }
    ASSERT_EQ(owner.visible_windows.size(), 2u);
    ASSERT_EQ(owner.invisible_windows.size(), 1u);
    OwnWindow own;
    ASSERT_NE(own.window, nullptr);

    // Live: the real call answers for another process's windows, and the helper
    // sets no affinity.
    EXPECT_FALSE(lists(list_hidden_from_capture(), owner.child.pid()));

    for (const AffinityCase& c : {
             AffinityCase{"excluded from capture", Windows::helpers_visible, AFFINITY_EXCLUDED,
                          TRUE, true},
             AffinityCase{"shown black in a capture", Windows::helpers_visible, AFFINITY_MONITOR,
                          TRUE, true},
             AffinityCase{"none", Windows::helpers_visible, AFFINITY_NONE, TRUE, false},
             AffinityCase{"a failed query", Windows::helpers_visible, AFFINITY_EXCLUDED, FALSE,
                          false},
             AffinityCase{"a window not shown", Windows::helpers_invisible, AFFINITY_EXCLUDED, TRUE,
                          false},
             AffinityCase{"the own process's window", Windows::own, AFFINITY_EXCLUDED, TRUE, false},
         }) {
        SCOPED_TRACE(c.what);
        script = AffinityScript{};
        switch (c.windows) {
            case Windows::helpers_visible:
                script.windows = owner.visible_windows;
                break;
            case Windows::helpers_invisible:
                script.windows = owner.invisible_windows;
                break;
            case Windows::own:
                script.windows = {own.window};
                break;
        }
        script.affinity = c.affinity;
        script.succeeds = c.succeeds;

        const std::vector<std::uint32_t> hidden = list_hidden_from_capture_with(&scripted_affinity);

        // Two hidden windows, one owner: listed once.
        EXPECT_EQ(std::count(hidden.begin(), hidden.end(), owner.child.pid()),
                  c.helper_listed ? 1 : 0);
        EXPECT_FALSE(lists(hidden, GetCurrentProcessId())) << "the own process";
    }
}

}  // namespace
}  // namespace vantrel
