#pragma once

// The test's own child processes, on the system the tests are built for.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "readings/windows_child.hpp"
#else
#include "readings/linux_child.hpp"
#endif

namespace vantrel::testing {

#if defined(_WIN32)
using ChildProcess = WindowsChild;

// Programs are found next to the test program, under their Windows names.
inline std::unique_ptr<ChildProcess> start_child(const std::string& name,
                                                 const std::vector<std::string>& arguments,
                                                 bool merge_stderr = false) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? L"" : L" ") + std::wstring(argument.begin(), argument.end());
    }
    return std::make_unique<ChildProcess>(
        beside_this_program(std::wstring(name.begin(), name.end()) + L".exe"), line, merge_stderr);
}

// The exit code once the child has ended; nothing if it is still running.
inline std::optional<int> exit_code(ChildProcess& child, int timeout_ms) {
    if (!child.wait_for_exit(static_cast<DWORD>(timeout_ms))) {
        return std::nullopt;
    }
    return static_cast<int>(child.release());
}
#else
using ChildProcess = LinuxChild;

// Programs are found in the folder the build gave the test.
inline std::unique_ptr<ChildProcess> start_child(const std::string& name,
                                                 const std::vector<std::string>& arguments,
                                                 bool merge_stderr = false) {
    return std::make_unique<ChildProcess>(std::string(TEST_PROGRAMS_DIR) + "/" + name, arguments,
                                          merge_stderr);
}

// The exit code once the child has ended; nothing if it is still running.
inline std::optional<int> exit_code(ChildProcess& child, int timeout_ms) {
    if (!child.wait_for_exit_without_reaping(timeout_ms)) {
        return std::nullopt;
    }
    const int status = child.reap();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace vantrel::testing
