# 32-bit Arm Linux with hardware floating point, where long double is double.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(quorvel_triple arm-linux-gnueabihf)
set(quorvel_qemu qemu-arm)
# What file(1) says of the programs built, for the cross tests to check.
set(QUORVEL_FILE_KIND "32-bit LSB*ARM*statically linked")
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
