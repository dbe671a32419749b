# Warnings, floating-point rules and sanitizers shared by every target of the project.

add_library(vz_options INTERFACE)
target_compile_options(vz_options INTERFACE
  -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers
  -ffp-contract=off)
# At -O3, GCC 12 reports overlaps and out-of-bounds copies inside the standard library's inlined
# string and array copies on paths that the sizes checked before rule out; they stay warnings
# there, so that the release build of every library links.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(vz_options INTERFACE -Wno-error=restrict -Wno-error=array-bounds
                                              -Wno-error=stringop-overflow
                                              -Wno-error=stringop-overread)
endif()

if(WIN32)
  set(VZ_OS win)
  # MinGW's own printf keeps %lld and %zu honest on every Windows version.
  target_compile_definitions(vz_options INTERFACE
    __USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  # The runtime is linked in: the DLL and the test programs import only system DLLs.
  target_link_options(vz_options INTERFACE -static -static-libgcc -static-libstdc++)
else()
  set(VZ_OS posix)
  find_package(Threads REQUIRED)
  target_link_libraries(vz_options INTERFACE Threads::Threads)
endif()

if(VZ_SANITIZE)
  target_compile_options(vz_options INTERFACE -fsanitize=${VZ_SANITIZE} -fno-omit-frame-pointer
                                              -fno-sanitize-recover=all)
  target_link_options(vz_options INTERFACE -fsanitize=${VZ_SANITIZE})
endif()

if(VZ_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (the fuzz preset uses clang-14)")
  endif()
  # Coverage for libFuzzer in every library; the fuzz targets add the driver itself.
  target_compile_options(vz_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
