# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the "-posix"
# flavour (its libstdc++ has std::thread and std::jthread over winpthreads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DKESTRUNE_WINDOWS_PREFIX=DIR ...
#
# DIR is the prefix scripts/windows-deps builds: the libraries cross-built
# from Debian's sources plus the header-only ones. Everything links
# statically, the C and C++ runtimes and winpthreads included, so a program
# imports system DLLs only and runs from any folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kestrune_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_kestrune_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kestrune_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_kestrune_triple}-windres)

# The prefix reaches the try_compile projects too (they read this file again).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRUNE_WINDOWS_PREFIX)
if(NOT KESTRUNE_WINDOWS_PREFIX AND DEFINED ENV{KESTRUNE_WINDOWS_PREFIX})
  set(KESTRUNE_WINDOWS_PREFIX "$ENV{KESTRUNE_WINDOWS_PREFIX}")
endif()

# Headers and libraries come from the mingw tree and the prefix only, never
# from the host's /usr; programs (pkg-config, nasm) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_kestrune_triple} ${KESTRUNE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's and the mingw tree's .pc files alone; the
# host's would hand out Linux libraries.
set(_kestrune_pc_dirs /usr/${_kestrune_triple}/lib/pkgconfig)
if(KESTRUNE_WINDOWS_PREFIX)
  list(PREPEND _kestrune_pc_dirs ${KESTRUNE_WINDOWS_PREFIX}/lib/pkgconfig)
endif()
string(REPLACE ";" ":" _kestrune_pc_dirs "${_kestrune_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_kestrune_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Debian's zlib for mingw comes as libz.a and libz.dll.a; the import library
# would make every program need zlib1.dll (which wine supplies silently).
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${_kestrune_triple}/lib/libz.a CACHE FILEPATH "zlib, linked statically")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
