# The libraries that the installer carries, found once for every folder. The names are the
# ones the folders link: CURL::libcurl, OpenSSL::Crypto, ZLIB::ZLIB, PkgConfig::PUGIXML and
# PkgConfig::LIBARCHIVE.
#
# A plain build links the machine's shared copies. The shipped build (ZENTRAVO_DIST) links
# each of them statically, so that the user's computer needs only glibc and the desktop's
# GTK 3 stack: libcurl from the reduced build in ZENTRAVO_CURL_PREFIX (tools/dist/build_curl.sh)
# and Debian's static libraries for the rest. The program then keeps their symbols to itself
# (see zentravo_dist_executable), so that the system's own copies, which GTK and GLib's modules
# may load beside it, never bind to ours.
option(ZENTRAVO_DIST "Link the carried libraries statically, for the shipped file" OFF)
set(ZENTRAVO_CURL_PREFIX "" CACHE PATH "Prefix of the static libcurl for ZENTRAVO_DIST")

if(NOT ZENTRAVO_DIST)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET GLOBAL pugixml)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET GLOBAL libarchive)
  return()
endif()

if(NOT EXISTS "${ZENTRAVO_CURL_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "ZENTRAVO_DIST needs ZENTRAVO_CURL_PREFIX with lib/libcurl.a (tools/dist/build_curl.sh)")
endif()
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
set(CURL_INCLUDE_DIR "${ZENTRAVO_CURL_PREFIX}/include" CACHE PATH "" FORCE)
set(CURL_LIBRARY "${ZENTRAVO_CURL_PREFIX}/lib/libcurl.a" CACHE FILEPATH "" FORCE)
find_package(CURL REQUIRED)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)

# zentravo_static_library(<target> <header> <library file>... [DEFINITIONS ...])
function(zentravo_static_library target header)
  cmake_parse_arguments(A "" "" "DEFINITIONS" ${ARGN})
  find_path(${target}_include ${header} REQUIRED)
  set(files)
  foreach(name IN LISTS A_UNPARSED_ARGUMENTS)
    find_library(${target}_${name} NAMES ${name} REQUIRED NO_CACHE)
    list(APPEND files ${${target}_${name}})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${target}_include}"
    INTERFACE_LINK_LIBRARIES "${files}"
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFINITIONS}")
endfunction()

zentravo_static_library(PkgConfig::PUGIXML pugixml.hpp libpugixml.a)
# The skin archive is 7z with LZMA2: of libarchive's decoders only these are reached.
zentravo_static_library(PkgConfig::LIBARCHIVE archive.h libarchive.a liblzma.a libbz2.a libz.a
  DEFINITIONS LIBARCHIVE_STATIC)

# zentravo_dist_executable(<target>)
#   The shipped program: the C++ runtime linked in, and the symbols of every static library
#   kept local, so that nothing of ours is offered to the shared libraries loaded beside it.
function(zentravo_dist_executable target)
  add_library(${target}_glibc_compat STATIC ${PROJECT_SOURCE_DIR}/src/app/glibc_compat.cpp)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_glibc_compat>")
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL
                      -Wl,--gc-sections -Wl,--as-needed -Wl,-O1)
endfunction()
