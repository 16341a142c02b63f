// A process with top-level windows for the window reading's tests and
// benchmark: `window_owner [N] [KIND...]` opens N visible windows (1 when not
// given) and one that is not shown, writes "visible <handle>" for each visible
// one, then "invisible <handle>"; then one window of each KIND, writing
// "<KIND> <handle>"; then "ready". It ends when its input closes. The kinds,
// each 300 x 150 and apart from the rest:
//   overlay   always on top, click-through (layered and transparent), alpha 220;
//   topmost   always on top, takes clicks;
//   clear     like overlay, with alpha 0;
//   brief     like overlay, hidden again 400 ms after it was shown.
// Without an X display (under Wine) it writes "no window" and ends with 2.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr UINT_PTR HIDE_TIMER = 1;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == HIDE_TIMER) {
        KillTimer(window, HIDE_TIMER);
        ShowWindow(window, SW_HIDE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND open_window(bool visible, int index) {
    // Small, borderless and apart from one another, so that none covers another.
    const DWORD style = WS_POPUP | (visible ? WS_VISIBLE : 0);
    return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"vantrel-window-owner", L"", style,
                           (index % 40) * 24, (index / 40) * 24, 20, 20, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// One window of a kind, below the small ones; nothing for an unknown kind.
HWND open_kind(const char* kind, int index) {
    const bool overlay = std::strcmp(kind, "overlay") == 0;
    const bool clear = std::strcmp(kind, "clear") == 0;
    const bool brief = std::strcmp(kind, "brief") == 0;
    const bool topmost = std::strcmp(kind, "topmost") == 0;
    if (!overlay && !clear && !brief && !topmost) {
        return nullptr;
    }
    DWORD extended = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
    if (!topmost) {
        extended |= WS_EX_LAYERED | WS_EX_TRANSPARENT;
    }
    HWND window = CreateWindowExW(extended, L"vantrel-window-owner", L"", WS_POPUP,
                                  (index % 4) * 320, 600 + (index / 4) * 170, 300, 150, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    if (!topmost) {
        SetLayeredWindowAttributes(window, 0, clear ? 0 : 220, LWA_ALPHA);
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    if (brief) {
        SetTimer(window, HIDE_TIMER, 400, nullptr);
    }
    return window;
}

void write_handle(const char* kind, HWND window) {
    std::printf("%s %llu\n", kind,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
}

}  // namespace

int main(int argc, char** argv) {
    const int visible = argc > 1 ? std::atoi(argv[1]) : 1;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"vantrel-window-owner";
    if (RegisterClassW(&window_class) == 0) {
        std::puts("no window");
        return 2;
    }
    for (int index = 0; index <= visible; ++index) {
        const bool shown = index < visible;
        HWND window = open_window(shown, index);
        if (window == nullptr) {
            std::puts("no window");
            return 2;
        }
        write_handle(shown ? "visible" : "invisible", window);
    }
    for (int index = 2; index < argc; ++index) {
        HWND window = open_kind(argv[index], index - 2);
        if (window == nullptr) {
            std::puts("no window");
            return 2;
        }
        write_handle(argv[index], window);
    }
    std::puts("ready");
    std::fflush(stdout);

    // The input is read on a thread of its own, so that the windows' thread keeps
    // handling its messages.
    const DWORD window_thread = GetCurrentThreadId();
    std::thread([window_thread] {
        char input = 0;
        while (std::fread(&input, 1, 1, stdin) == 1) {
        }
        PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
    }).detach();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
