# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# needed for std::thread and std::mutex). The runtime is linked statically,
# so the executables run without any DLL of the toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTREL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW}-windres)

# Look for libraries and headers in the toolchain only, never in the host's
# /usr: its headers are for glibc.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# nlohmann-json is header-only and the same for every target: this package
# file offers the host's copy by its own folder alone.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw64/nlohmann_json CACHE PATH "")

# ctest runs the Windows tests under Wine, in a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/mingw64/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
