# Linux i386 on an x86-64 Debian host, with the multilib compilers
# (gcc-multilib, g++-multilib). The programs run natively, so this is not a
# cross build as far as CMake is concerned: only the word size changes.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
# The 32-bit C++ runtime is rarely installed on an x86-64 machine: link it in,
# so each executable needs nothing but the C library and the kernel.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static-libgcc -static-libstdc++")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
