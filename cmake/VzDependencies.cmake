# The four libraries the product links, and the test frameworks, as imported targets:
#   vz::opus vz::speexdsp vz::protobuf_lite vz::jsoncpp   and   GTest::gtest GTest::gmock
#   (and benchmark::benchmark_main natively, for the benchmarks)
# Natively they are Debian's packages; for Windows they are cross-built by ./dev into
# VZ_DEPS_PREFIX, a cache outside the checkout. Include them as natively: <opus.h>,
# <speex/speex_resampler.h>, <json/json.h>, <google/protobuf/...>.

set(VZ_DEPS_PREFIX "" CACHE PATH "Prefix of the cross-built dependencies")

function(vz_import name lib incdirs)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${lib}"
                                           INTERFACE_INCLUDE_DIRECTORIES "${incdirs}")
endfunction()

if(WIN32)
  if(NOT VZ_DEPS_PREFIX OR NOT EXISTS "${VZ_DEPS_PREFIX}/.complete")
    message(FATAL_ERROR "VZ_DEPS_PREFIX does not name the cross-built dependencies: "
                        "configure through ./dev build")
  endif()
  set(P "${VZ_DEPS_PREFIX}")
  # Opus is built with the stack protector, whose runtime MinGW keeps in libssp.
  vz_import(vz::opus "${P}/lib/libopus.a;ssp" "${P}/include/opus")
  vz_import(vz::speexdsp "${P}/lib/libspeexdsp.a" "${P}/include")
  vz_import(vz::protobuf_lite "${P}/lib/libprotobuf-lite.a" "${P}/include")
  vz_import(vz::jsoncpp "${P}/lib/libjsoncpp.a" "${P}/include")
  if(VZ_BUILD_TESTS)
    add_library(GTest::gtest STATIC IMPORTED GLOBAL)
    set_target_properties(GTest::gtest PROPERTIES IMPORTED_LOCATION "${P}/lib/libgtest.a"
                          INTERFACE_INCLUDE_DIRECTORIES "${P}/include")
    add_library(GTest::gmock STATIC IMPORTED GLOBAL)
    set_target_properties(GTest::gmock PROPERTIES IMPORTED_LOCATION "${P}/lib/libgmock.a"
                          INTERFACE_LINK_LIBRARIES GTest::gtest)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
  pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
  pkg_check_modules(PROTOBUF_LITE REQUIRED IMPORTED_TARGET protobuf-lite)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  add_library(vz::opus ALIAS PkgConfig::OPUS)
  add_library(vz::speexdsp ALIAS PkgConfig::SPEEXDSP)
  add_library(vz::protobuf_lite ALIAS PkgConfig::PROTOBUF_LITE)
  add_library(vz::jsoncpp ALIAS PkgConfig::JSONCPP)
  if(VZ_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(VZ_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
