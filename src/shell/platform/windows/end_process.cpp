#include <windows.h>

namespace vantrel::shell {

// FAST_FAIL_FATAL_APP_EXIT (7): the process ends at once, no handlers run.
[[noreturn]] void end_process_now() {
    __fastfail(FAST_FAIL_FATAL_APP_EXIT);
}

}  // namespace vantrel::shell
