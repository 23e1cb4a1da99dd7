// Debian builds clang's runtime library for WebAssembly with the stack
// protector on (its 128-bit division helpers check a canary), while
// wasi-libc provides neither the canary nor the failure handler. The
// WebAssembly build supplies both: a fixed canary and a trap, which the
// worker reports as a stopped render.
#include <cstdint>

extern "C" {

uintptr_t __stack_chk_guard = 0x5EA1C0DEu;

[[noreturn]] void __stack_chk_fail(void) { __builtin_trap(); }

}  // extern "C"
