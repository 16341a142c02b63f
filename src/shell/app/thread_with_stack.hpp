#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::shell {

// 8 MiB, the stack of the configuration thread.
inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = std::size_t{8} << 20;

// Runs the task on a new thread with the given stack size and name, and
// waits for it. A thread that cannot be created is a fatal error:
// "unable to create thread with <n>MiB stack: <system error>".
void run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                              const std::function<void()>& task);

// The fatal message for a thread that could not be created.
std::string thread_creation_error(std::size_t stack_bytes, std::string_view system_error);

}  // namespace vantrel::shell
