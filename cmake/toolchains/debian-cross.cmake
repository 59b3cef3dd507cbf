# A build for another machine with Debian's cross compiler for LIST_TRIPLET
# (set by the file that includes this one); the test programs run under
# qemu-user, named explicitly (a machine need not have binfmt_misc), with the
# cross C library's folder for the dynamically linked ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LIST_PROCESSOR})
set(CMAKE_C_COMPILER ${LIST_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LIST_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LIST_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One given on the command line holds (empty: the kernel runs the target's programs).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${LIST_QEMU}-static -L /usr/${LIST_TRIPLET}
    CACHE STRING "The command that runs the target's programs here")
