# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DZARURED_WINDOWS_DEPS=$(scripts/windows-deps.sh) -DZARURED_BUILD_BENCHMARKS=OFF
# ZARURED_WINDOWS_DEPS is the folder of Dear ImGui, GLFW and OpenSSL built for
# Windows by scripts/windows-deps.sh; without it, build with
# -DZARURED_BUILD_GUI=OFF -DZARURED_WITH_TLS=OFF.
# The executables link statically, so they run under Wine or on Windows
# without copying the toolchain's DLLs next to them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARURED_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need winpthreads.
set(CMAKE_C_COMPILER ${ZARURED_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARURED_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARURED_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZARURED_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${ZARURED_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${ZARURED_MINGW_TRIPLE})
# The libraries built for Windows by scripts/windows-deps.sh, searched like the toolchain's own.
# (try_compile projects read the toolchain again: they get the variable too.)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARURED_WINDOWS_DEPS)
if(ZARURED_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZARURED_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: no DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# OpenSSL as static libraries, with the system libraries they need (FindOpenSSL).
set(OPENSSL_USE_STATIC_LIBS TRUE)
