# 32-bit Windows build with MinGW-w64 (Debian's g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEL_MINGW_PREFIX i686-w64-mingw32)

# The win32 thread model: its runtime is plain Win32, so nothing like a pthreads DLL follows the
# module around. Debian installs it beside the posix one; name it rather than trust the
# alternatives link.
find_program(ZEL_MINGW_C NAMES ${ZEL_MINGW_PREFIX}-gcc-win32 ${ZEL_MINGW_PREFIX}-gcc)
find_program(ZEL_MINGW_CXX NAMES ${ZEL_MINGW_PREFIX}-g++-win32 ${ZEL_MINGW_PREFIX}-g++)
set(CMAKE_C_COMPILER ${ZEL_MINGW_C})
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZEL_MINGW_PREFIX}-windres)

# Doubles in SSE2 registers, as on every 64-bit build: x87's extended precision would give other
# frame counts, loop points and samples than the native build for the same conversion (47999
# frames where 48000 are due). Every x86 processor since 2001 has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine.
find_program(ZEL_WINE wine)
if(ZEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_WINE})
endif()
