// The window reading against real windows of another process (run under Wine
// by ctest, with the cross tests' X display). The enumeration, the styles, the
// owners, the sizes, the alphas and the class names are the real calls; the
// display affinity comes from a stand-in, because Wine answers WDA_NONE for
// every window and cannot set anything else.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "watch/platform/windows/window_list.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::WindowsChild;

constexpr DWORD AFFINITY_NONE = 0x00;      // WDA_NONE
constexpr DWORD AFFINITY_MONITOR = 0x01;   // WDA_MONITOR: black in a capture
constexpr DWORD AFFINITY_EXCLUDED = 0x11;  // WDA_EXCLUDEFROMCAPTURE: left out

// The helper process and the handles of its windows, by kind ("visible",
// "invisible", "overlay", …: see window_owner.cpp).
struct WindowOwner {
    explicit WindowOwner(const std::wstring& arguments)
        : child(beside_this_program(L"window_owner.exe"), arguments) {
        while (std::optional<std::string> line = child.read_line()) {
            if (*line == "ready" || *line == "no window") {
                ready = *line == "ready";
                return;
            }
            const std::size_t space = line->find(' ');
            windows[line->substr(0, space)].push_back(reinterpret_cast<HWND>(
                static_cast<std::uintptr_t>(std::stoull(line->substr(space + 1)))));
        }
    }
    HWND one(const std::string& kind) const {
        auto found = windows.find(kind);
        return found == windows.end() || found->second.size() != 1 ? nullptr : found->second[0];
    }
    WindowsChild child;
    std::map<std::string, std::vector<HWND>> windows;
    bool ready = false;
};

// A window of the test's own process, shown; an overlay when asked.
struct OwnWindow {
    explicit OwnWindow(bool overlay = false) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"vantrel-own-window";
        RegisterClassW(&window_class);
        const DWORD extended =
            WS_EX_TOOLWINDOW |
            (overlay ? WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE : 0);
        window = CreateWindowExW(extended, L"vantrel-own-window", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                 overlay ? 300 : 20, overlay ? 150 : 20, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (overlay && window != nullptr) {
            SetLayeredWindowAttributes(window, 0, 200, LWA_ALPHA);
        }
    }
    ~OwnWindow() {
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
    HWND window = nullptr;
};

std::uint64_t handle_of(HWND window) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

const WindowReading* find_window(const std::vector<WindowReading>& windows, HWND window) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const WindowReading& w) { return w.handle == handle_of(window); });
    return it == windows.end() ? nullptr : &*it;
}

bool lists_pid(const std::vector<WindowReading>& windows, DWORD pid) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const WindowReading& w) { return w.owner_pid == pid; });
}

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

enum class Windows { helpers_visible, helpers_invisible, own };

struct AffinityCase {
    const char* what;
    Windows windows;  // the windows that have the affinity
    DWORD affinity;
    BOOL succeeds;
    bool helper_listed;
};

TEST(WindowsWindowList, ListsEveryWindowWithAnAffinityShownOrNotAndNeverTheOwnProcess) {
    WindowOwner owner(L"2");
    if (!owner.ready) {
        GTEST_SKIP() << "no X display: windows cannot be created";
    }
    ASSERT_EQ(owner.windows["visible"].size(), 2u);
    ASSERT_EQ(owner.windows["invisible"].size(), 1u);
    OwnWindow own;
    ASSERT_NE(own.window, nullptr);

    // Live: the real call answers for another process's windows, and the helper
    // sets no affinity and shows no overlay.
    EXPECT_FALSE(lists_pid(list_windows(), owner.child.pid()));

    for (const AffinityCase& c : {
             AffinityCase{"excluded from capture", Windows::helpers_visible, AFFINITY_EXCLUDED,
                          TRUE, true},
             AffinityCase{"shown black in a capture", Windows::helpers_visible, AFFINITY_MONITOR,
                          TRUE, true},
             AffinityCase{"none", Windows::helpers_visible, AFFINITY_NONE, TRUE, false},
             AffinityCase{"a failed query", Windows::helpers_visible, AFFINITY_EXCLUDED, FALSE,
                          false},
             // A tool that hides its window between scans keeps the affinity on it.
             AffinityCase{"a window not shown", Windows::helpers_invisible, AFFINITY_EXCLUDED, TRUE,
                          true},
             AffinityCase{"the own process's window", Windows::own, AFFINITY_EXCLUDED, TRUE, false},
         }) {
        SCOPED_TRACE(c.what);
        script = AffinityScript{};
        switch (c.windows) {
            case Windows::helpers_visible:
                script.windows = owner.windows["visible"];
                break;
            case Windows::helpers_invisible:
                script.windows = owner.windows["invisible"];
                break;
            case Windows::own:
                script.windows = {own.window};
                break;
        }
        script.affinity = c.affinity;
        script.succeeds = c.succeeds;

        const std::vector<WindowReading> windows = list_windows_with(&scripted_affinity);

        EXPECT_FALSE(lists_pid(windows, GetCurrentProcessId())) << "the own process";
        EXPECT_EQ(lists_pid(windows, owner.child.pid()), c.helper_listed);
        for (HWND window : script.windows) {
            const WindowReading* read = find_window(windows, window);
            ASSERT_EQ(read != nullptr, c.helper_listed);
            if (read != nullptr) {
                EXPECT_TRUE(read->hidden_from_capture);
                EXPECT_EQ(read->owner_pid, owner.child.pid());
                EXPECT_EQ(read->visible, c.windows == Windows::helpers_visible);
                EXPECT_FALSE(read->topmost);
            }
        }
    }
}

TEST(WindowsWindowList, ReadsTheShapeOfTopmostClickThroughWindowsOnly) {
    OwnWindow own_overlay(true);
    ASSERT_NE(own_overlay.window, nullptr);
    WindowOwner owner(L"3 overlay topmost clear brief");
    if (!owner.ready) {
        GTEST_SKIP() << "no X display: windows cannot be created";
    }
    const DWORD pid = owner.child.pid();
    std::vector<WindowReading> windows = list_windows();

    const WindowReading* overlay = find_window(windows, owner.one("overlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->owner_pid, pid);
    EXPECT_TRUE(overlay->visible);
    EXPECT_FALSE(overlay->minimised);
    EXPECT_TRUE(overlay->topmost);
    EXPECT_TRUE(overlay->click_through);
    EXPECT_EQ(overlay->width, 300u);
    EXPECT_EQ(overlay->height, 150u);
    EXPECT_EQ(overlay->alpha, std::optional<std::uint8_t>(220));
    EXPECT_FALSE(overlay->hidden_from_capture);
    EXPECT_EQ(overlay->class_name, "vantrel-window-owner");

    const WindowReading* clear = find_window(windows, owner.one("clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->alpha, std::optional<std::uint8_t>(0));
    EXPECT_EQ(clear->class_name, "") << "shows nothing: its class is not asked";

    // On top but taking clicks, and the ordinary windows: settled unlisted.
    EXPECT_EQ(find_window(windows, owner.one("topmost")), nullptr);
    for (HWND plain : owner.windows["visible"]) {
        EXPECT_EQ(find_window(windows, plain), nullptr);
    }
    EXPECT_EQ(find_window(windows, own_overlay.window), nullptr) << "the own process";

    // The brief one hides 400 ms after it was shown: then it is listed as not
    // shown, its size unread.
    const WindowReading* brief = nullptr;
    for (int tries = 0; tries < 100; ++tries) {
        windows = list_windows();
        brief = find_window(windows, owner.one("brief"));
        if (brief == nullptr || !brief->visible) {
            break;
        }
        Sleep(50);
    }
    ASSERT_NE(brief, nullptr);
    EXPECT_FALSE(brief->visible);
    EXPECT_TRUE(brief->topmost);
    EXPECT_EQ(brief->width, 0u);
}

// The style reads: one that fails, as for a window closed between the
// enumeration and the read, fails for the window the stand-in is told about.
struct StyleScript {
    HWND window = nullptr;
    int index = 0;
};
StyleScript failing_style;

LONG_PTR WINAPI scripted_window_long(HWND window, int index) {
    if (window == failing_style.window && index == failing_style.index) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return GetWindowLongPtrW(window, index);
}

// `wanted` in the order the system lists them, top of the z-order first.
std::vector<HWND> in_z_order(const std::vector<HWND>& wanted) {
    struct Search {
        const std::vector<HWND>* wanted;
        std::vector<HWND> found;
    } search{&wanted, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* asked = reinterpret_cast<Search*>(data);
            if (std::find(asked->wanted->begin(), asked->wanted->end(), window) !=
                asked->wanted->end()) {
                asked->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window whose style cannot be read is skipped; the topmost band goes on
// below it, so the overlays under it are still read.
TEST(WindowsWindowList, AStyleThatCannotBeReadSkipsItsWindowAndKeepsTheTopmostBand) {
    WindowOwner owner(L"1 overlay overlay overlay");
    if (!owner.ready) {
        GTEST_SKIP() << "no X display: windows cannot be created";
    }
    const std::vector<HWND> overlays = in_z_order(owner.windows["overlay"]);
    ASSERT_EQ(overlays.size(), 3u);
    for (const int index : {GWL_EXSTYLE, GWL_STYLE}) {
        SCOPED_TRACE(index == GWL_EXSTYLE ? "extended style" : "style");
        failing_style = {overlays[1], index};
        const std::vector<WindowReading> windows =
            list_windows_with(&GetWindowDisplayAffinity, &scripted_window_long);
        EXPECT_EQ(find_window(windows, overlays[1]), nullptr) << "the unreadable window";
        for (HWND overlay : {overlays[0], overlays[2]}) {
            const WindowReading* read = find_window(windows, overlay);
            ASSERT_NE(read, nullptr)
                << "an overlay " << (overlay == overlays[0] ? "above" : "below") << " it";
            EXPECT_TRUE(read->visible);
            EXPECT_TRUE(read->topmost);
            EXPECT_TRUE(read->click_through);
        }
    }
    failing_style = {};
}

}  // namespace
}  // namespace vantrel
