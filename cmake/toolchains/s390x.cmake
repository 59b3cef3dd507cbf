# Debian's s390x: IBM Z, big-endian.
set(LIST_TRIPLET s390x-linux-gnu)
set(LIST_PROCESSOR s390x)
set(LIST_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
