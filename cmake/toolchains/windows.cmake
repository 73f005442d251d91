# Windows x86-64 with mingw-w64, run under wine, by ctest too. The compilers
# of the posix thread model, whose libstdc++ has the std::mutex that
# GoogleTest needs; the programs use no threads and link everything
# statically, so they need no DLL beyond the system's either way.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# wine64 where Debian installs it as a command of its own, else wine.
find_program(quorvel_wine NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
# wine's own notes on standard error are not the program's.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${quorvel_wine})
# What file(1) says of the programs built, for the cross tests to check.
set(QUORVEL_FILE_KIND "PE32+ executable (console) x86-64*")
