# 64-bit Windows build with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEL_MINGW_PREFIX x86_64-w64-mingw32)

# The win32 thread model, as in the 32-bit build: no threading runtime DLL beside the module.
find_program(ZEL_MINGW_C NAMES ${ZEL_MINGW_PREFIX}-gcc-win32 ${ZEL_MINGW_PREFIX}-gcc)
find_program(ZEL_MINGW_CXX NAMES ${ZEL_MINGW_PREFIX}-g++-win32 ${ZEL_MINGW_PREFIX}-g++)
set(CMAKE_C_COMPILER ${ZEL_MINGW_C})
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZEL_MINGW_PREFIX}-windres)
# Doubles are in SSE2 registers already: x86-64 has no other floating-point convention.

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under 64-bit Wine, started as cmake/wine64.sh starts them.
find_program(ZEL_WINE64 wine64 PATHS /usr/lib/wine)
if(ZEL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine64.sh)
endif()
