# What the Linux toolchains share: Debian's cross compiler for the triple,
# its libraries under /usr/TRIPLE, programs linked statically (so that
# qemu-user needs no libraries of the target) and run under qemu-user, by
# ctest too. Included by the files beside it, which set quorvel_triple,
# quorvel_qemu, CMAKE_SYSTEM_PROCESSOR and QUORVEL_FILE_KIND.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${quorvel_triple}-gcc)
set(CMAKE_CXX_COMPILER ${quorvel_triple}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/${quorvel_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(quorvel_qemu_path ${quorvel_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${quorvel_qemu_path})
