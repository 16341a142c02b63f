// A process with top-level windows for the window reading's tests and
// benchmark: `window_owner [N]` opens N visible windows (1 when not given)
// and one that is not shown, writes "visible <handle>" for each visible one,
// then "invisible <handle>", then "ready", and ends when its input closes.
// Without an X display (under Wine) it writes "no window" and ends with 2.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND open_window(bool visible, int index) {
    // Small, borderless and apart from one another, so that none covers another.
    const DWORD style = WS_POPUP | (visible ? WS_VISIBLE : 0);
    return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"vantrel-window-owner", L"", style,
                           (index % 40) * 24, (index / 40) * 24, 20, 20, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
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
    std::puts("ready");
    std::fflush(stdout);

    // The input is read on a thread of its own, so that the windows' thread keeps
    // handling its messages.
    const DWORD window_thread = GetCurrentThreadId();
    std::thread([window_thread] {
        char byte = 0;
        while (std::fread(&byte, 1, 1, stdin) == 1) {
        }
        PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
    }).detach();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
