# Cross build of the 64-bit Windows module (Nerilune.aex) and the Windows
# command (nerilune.exe) with MinGW-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model gives the standard library its std::thread and
# std::mutex; winpthreads is then linked statically like the rest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NERILUNE_MINGW_PREFIX x86_64-w64-mingw32)
find_program(NERILUNE_MINGW_CXX NAMES ${NERILUNE_MINGW_PREFIX}-g++-posix ${NERILUNE_MINGW_PREFIX}-g++ REQUIRED)
find_program(NERILUNE_MINGW_CC NAMES ${NERILUNE_MINGW_PREFIX}-gcc-posix ${NERILUNE_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${NERILUNE_MINGW_CXX})
set(CMAKE_C_COMPILER ${NERILUNE_MINGW_CC})
set(CMAKE_RC_COMPILER ${NERILUNE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NERILUNE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, so the module and the host import only Windows system
# DLLs and run anywhere without the compiler's runtime beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
