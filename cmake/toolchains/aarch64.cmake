# 64-bit Arm Linux, little-endian.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(quorvel_triple aarch64-linux-gnu)
set(quorvel_qemu qemu-aarch64)
# What file(1) says of the programs built, for the cross tests to check.
set(QUORVEL_FILE_KIND "LSB*ARM aarch64*statically linked")
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
