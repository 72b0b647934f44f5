# SPDX-License-Identifier: MIT
# Builds filvane.com for MS-DOS with the system's own g++: 16-bit code for an
# i386 and later, no C library (the DOS host brings the little it needs),
# linked at offset 100h into one flat binary:
#   cmake -S . -B build-dos --toolchain cmake/dos-com.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(FILVANE_HOST dos CACHE STRING "The host to build for: a folder under host/")

# -march=i386: newer instructions (cmov) are not there in every DOS machine
# or emulator. -fno-pie: a .COM has no global offset table. The standard
# headers the shared code includes come from host/dos/include, named as a
# folder of its own, not inside the flags, so that a path with a space in it
# is passed whole.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics --param=min-pagesize=0 \
-nostdinc++")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/../host/dos/include)
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os -DNDEBUG")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
