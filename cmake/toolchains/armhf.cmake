# Debian's armhf: 32-bit ARM, the Raspberry Pi's 32-bit system.
set(LIST_TRIPLET arm-linux-gnueabihf)
set(LIST_PROCESSOR arm)
set(LIST_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
