#include <windows.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace vantrel::shell {

// FAST_FAIL_FATAL_APP_EXIT (7): the process ends at once, no handlers run.
[[noreturn]] void end_process_now() {
#if defined(_MSC_VER)
    __fastfail(FAST_FAIL_FATAL_APP_EXIT);
#else
    // mingw-w64 has no __fastfail; the intrinsic is this instruction, with
    // the code in ecx.
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
    __builtin_unreachable();
#endif
}

}  // namespace vantrel::shell
