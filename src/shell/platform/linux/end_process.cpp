/*
 * Ends the process at once through std::abort, with no exit handlers or cleanup.
 */
#include <cstdlib>

namespace vantrel::shell {

[[noreturn]] void end_process_now() {
    std::abort();
}

}  // namespace vantrel::shell
