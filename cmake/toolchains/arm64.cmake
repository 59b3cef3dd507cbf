# Debian's arm64: 64-bit ARM, the Raspberry Pi's 64-bit system.
set(LIST_TRIPLET aarch64-linux-gnu)
set(LIST_PROCESSOR aarch64)
set(LIST_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
