# The libraries of the Windows build, found in the prefix scripts/windows-deps
# makes (cmake/mingw-w64-x86_64.cmake points the searches there). The targets
# are named as on Linux, so the same target_link_libraries lines serve both.
# Everything is a static library: what its headers need to know about that
# (no dllimport) and the system libraries it uses travel with its target.
if(NOT KESTRUNE_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set KESTRUNE_WINDOWS_PREFIX to the prefix scripts/windows-deps prints")
endif()

# <windows.h>, which libarchive's and curl's headers include, then leaves out
# the old winsock.h (it clashes with winsock2.h) and defines no min and max
# macros (they break std::min and std::max).
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)

find_package(PkgConfig REQUIRED)
# The .pc files say PCRE2_STATIC in their Cflags.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
# Its .pc file names include/uchardet; the code includes <uchardet/uchardet.h>,
# which on Linux the compiler's own /usr/include finds.
set_property(TARGET PkgConfig::UCHARDET APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${KESTRUNE_WINDOWS_PREFIX}/include)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# curl's own CMake package: CURL_STATICLIB and ws2_32, crypt32, bcrypt, ...
find_package(CURL REQUIRED CONFIG)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(LibArchive REQUIRED)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h REQUIRED)

# OpenSSL and cpp-httplib serve the stand-in sites (and the Linux transport's
# certificate hook); scripts/windows-deps leaves them out with
# KESTRUNE_WINDOWS_OPENSSL=0. Without them the targets exist but are empty, so
# that everything else configures and builds; what includes their headers
# then fails to compile.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL QUIET)
if(OpenSSL_FOUND)
  # libcrypto's .pc lists these for a static link; FindOpenSSL adds the others.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)
else()
  message(STATUS "OpenSSL is not in the Windows prefix: OpenSSL::SSL and OpenSSL::Crypto are empty")
  foreach(_target OpenSSL::SSL OpenSSL::Crypto)
    add_library(${_target} INTERFACE IMPORTED)
  endforeach()
endif()
pkg_check_modules(HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
if(HTTPLIB_FOUND)
  # The header-only form: what it calls comes with it.
  set_property(TARGET PkgConfig::HTTPLIB APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::SSL OpenSSL::Crypto
                                                                                  ZLIB::ZLIB ws2_32 crypt32)
else()
  message(STATUS "cpp-httplib is not in the Windows prefix: PkgConfig::HTTPLIB is empty")
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
endif()
