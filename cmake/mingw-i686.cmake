# Cross-building the 32-bit Windows program with Debian's MinGW-w64.
#
# The "-posix" compilers use POSIX threads under the C++ runtime; the default
# ones use Win32 threads and lack std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ORV_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's i686 default is the Pentium Pro, without any SIMD; the engine's
# inner loop is written for the compiler to vectorise, and SSE2 is on every
# processor that runs a current 32-bit Windows.
set(CMAKE_CXX_FLAGS_INIT "-msse2")
set(CMAKE_C_FLAGS_INIT "-msse2")

# Tests run under Wine, through our wrapper with the run's private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)

# Every program of the build, tests included, carries its C and C++ runtimes,
# so that Wine needs no MinGW DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
