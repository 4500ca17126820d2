# Cross build for 64-bit Windows with mingw-w64 (the win32 thread model: the
# code uses Win32 primitives, never std::thread or std::mutex).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CUTMON_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CUTMON_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${CUTMON_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${CUTMON_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${CUTMON_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${CUTMON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The spooler loads the DLL into its own process: it must need nothing but
# system DLLs, so the compiler's runtime (and winpthread, should anything pull
# it in) is linked in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, through the harness that gives each run a
# fresh, headless prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
