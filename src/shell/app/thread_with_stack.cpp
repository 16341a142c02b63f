/*
 * Formats the thread-creation failure message, giving whole mebibytes when the size divides
 * evenly: 8 << 20 gives "8MiB", 1000 gives "1000 bytes".
 */
#include "shell/app/thread_with_stack.hpp"

#include <string>

namespace vantrel::shell {

std::string thread_creation_error(std::size_t stack_bytes, std::string_view system_error) {
    std::string size = (stack_bytes % (std::size_t{1} << 20)) == 0
                           ? std::to_string(stack_bytes >> 20) + "MiB"
                           : std::to_string(stack_bytes) + " bytes";
    return "unable to create thread with " + size + " stack: " + std::string(system_error);
}

}  // namespace vantrel::shell
