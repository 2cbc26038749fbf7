# Cross build for Windows x64 with Debian's mingw-w64 (GCC, posix threads).
#
#   bash scripts/build-windows-deps build-windows
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-toolchain.cmake
#
# The libraries come from the prefix that scripts/build-windows-deps fills
# (build-windows/deps/prefix unless TARNWICK_WINDOWS_PREFIX names another).
# Tests run under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNWICK_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TARNWICK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW}-windres)
set(CMAKE_AR ${TARNWICK_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARNWICK_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again without the cache: pass the
# prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWICK_WINDOWS_PREFIX)
if(NOT TARNWICK_WINDOWS_PREFIX)
  if(DEFINED ENV{TARNWICK_WINDOWS_PREFIX})
    set(TARNWICK_WINDOWS_PREFIX "$ENV{TARNWICK_WINDOWS_PREFIX}")
  else()
    set(TARNWICK_WINDOWS_PREFIX "${CMAKE_BINARY_DIR}/deps/prefix")
  endif()
  set(TARNWICK_WINDOWS_PREFIX "${TARNWICK_WINDOWS_PREFIX}" CACHE PATH "Prefix of the Windows libraries")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW} ${TARNWICK_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${TARNWICK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${TARNWICK_WINDOWS_PREFIX}/lib/pkgconfig:${TARNWICK_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One self-contained program file each: the C and C++ runtimes and
# winpthreads are linked in, so no MinGW DLL has to travel with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Windows 10 or later: GetSystemTimePreciseAsFileTime, the credential and
# trust interfaces and the process thread attribute list are all there.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

find_program(TARNWICK_WINE wine)
if(TARNWICK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TARNWICK_WINE})
endif()
