# Builds KAP.EXE, the program for DOS on a 386 or later, with the system's
# gcc or clang (-DCMAKE_CXX_COMPILER=clang++) and binutils:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/i386-dos.cmake
#   cmake --build build-dos
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KAP_DOS ON)  # the project builds KAP.EXE instead of the Linux program
# No C library for this target: compiler checks compile, never link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
