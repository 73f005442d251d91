# 64-bit IBM Z Linux, big-endian.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(quorvel_triple s390x-linux-gnu)
set(quorvel_qemu qemu-s390x)
# What file(1) says of the programs built, for the cross tests to check.
set(QUORVEL_FILE_KIND "MSB*S/390*statically linked")
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
