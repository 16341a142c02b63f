// One program per session on Windows: a second start hands over to the
// first and ends.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/host/host.hpp"
#include "shell/platform/windows/win32_host.hpp"
#include "shell/platform/windows/win32_text.hpp"
#include "shell/platform/windows/win32_window_class.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell {

namespace {

std::wstring executable_of(DWORD pid) {
    std::wstring path(MAX_PATH * 4, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
        length = 0;
    }
    CloseHandle(process);
    path.resize(length);
    return path;
}

// The main window of the program's first start: of our class, and of a
// process that runs this same executable.
HWND first_instance_window() {
    const std::wstring own = executable_of(GetCurrentProcessId());
    for (HWND window = FindWindowExW(nullptr, nullptr, platform::WINDOW_CLASS, nullptr);
         window != nullptr;
         window = FindWindowExW(nullptr, window, platform::WINDOW_CLASS, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() &&
            CompareStringOrdinal(executable_of(pid).c_str(), -1, own.c_str(), -1, TRUE) ==
                CSTR_EQUAL) {
            return window;
        }
    }
    return nullptr;
}

// A second start brings the first one's window to the front and ends. The
// mutex is held until the process ends.
void hand_over_to_first_instance(const AppIdentity& identity) {
    const std::wstring name = L"Local\\" + platform::to_wide(identity.identifier) + L".instance";
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
        return;
    }
    // The first start may still be creating its window.
    HWND first = nullptr;
    for (int attempt = 0; attempt < 100 && first == nullptr; ++attempt) {
        first = first_instance_window();
        if (first == nullptr) {
            Sleep(50);
        }
    }
    if (first != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(first, &pid);
        AllowSetForegroundWindow(pid);
        PostMessageW(first, platform::WM_SHOW_FIRST_INSTANCE, 0, 0);
    }
    write_line(first != nullptr ? "already running: its window is brought to the front"
                                : "already running, but its window was not found");
    flush_lines(std::chrono::milliseconds(200));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

std::unique_ptr<Host> create_host(const AppIdentity& identity, std::string& error) {
    hand_over_to_first_instance(identity);
    return platform::create_win32_host({}, error);
}

}  // namespace vantrel::shell
