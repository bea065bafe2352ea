# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain, the
# variant with POSIX threads (g++-mingw-w64-x86-64-posix), whose std::thread
# the closers and the batch's group commit use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARNEK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNEK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEK_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VARNEK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One executable that needs no DLL beyond Windows' own: the C++ runtime,
# libgcc and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
