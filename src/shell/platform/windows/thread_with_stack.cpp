#include "shell/app/thread_with_stack.hpp"

#include <process.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "shell/app/fatal.hpp"

namespace vantrel::shell {

namespace {

struct ThreadTask {
    std::string name;
    const std::function<void()>* task;
};

// The system's name of the thread, which debuggers and crash reports show.
// Looked up at run time: older systems lack the call.
void set_system_thread_name(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set_description != nullptr) {
        const std::wstring wide(name.begin(), name.end());  // thread names are ASCII
        set_description(GetCurrentThread(), wide.c_str());
    }
}

unsigned __stdcall run_task(void* argument) {
    auto* job = static_cast<ThreadTask*>(argument);
    install_fatal_handlers();
    set_thread_label(job->name);
    set_system_thread_name(job->name);
    (*job->task)();
    return 0;
}

std::string system_message(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

void run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                              const std::function<void()>& task) {
    ThreadTask job{std::string(name), &task};
    // STACK_SIZE_PARAM_IS_A_RESERVATION: reserve the whole size, as the
    // image default reserves its 1 MiB, instead of committing it up front.
    const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_task,
                                            &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        fatal_error(
            thread_creation_error(stack_bytes, system_message(static_cast<DWORD>(_doserrno))));
    }
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace vantrel::shell
