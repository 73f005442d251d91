# 32-bit x86 Linux, which computes in x87 long double. This kernel does not
# run 32-bit programs itself, so they run under qemu-i386 as the others do.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(quorvel_triple i686-linux-gnu)
set(quorvel_qemu qemu-i386)
# What file(1) says of the programs built, for the cross tests to check.
set(QUORVEL_FILE_KIND "32-bit LSB*Intel 80386*statically linked")
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
