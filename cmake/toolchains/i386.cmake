# Debian's i386: 32-bit x86.
set(LIST_TRIPLET i686-linux-gnu)
set(LIST_PROCESSOR i686)
set(LIST_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
