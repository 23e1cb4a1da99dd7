# Cross-compiling for WebAssembly with Debian's clang and its wasm32-wasi
# packages (wasi-libc, libc++-14-dev-wasm32, libclang-rt-14-dev-wasm32, lld),
# which clang finds on its own for this target. NERILUNE_WASM_CXX names the
# clang++ that the outer build checked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER ${NERILUNE_WASM_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
