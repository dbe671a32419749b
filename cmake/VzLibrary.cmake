# The project's target helpers. Sources in a folder named win/ build only for Windows and those
# in posix/ only natively; nothing else chooses by platform.
#
#   vz_library(NAME DIR <folder under src> [DEPS lib...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#   vz_test(NAME DIR <folder under tests> LIBS lib...)
#   vz_bench(NAME DIR <folder under bench> LIBS lib...)
#   vz_fuzz(NAME SOURCE <file> [LIBS lib...])

function(vz_collect_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(kept "")
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel "${dir}" "${f}")
    if(VZ_OS STREQUAL "win" AND rel MATCHES "(^|/)posix/")
      continue()
    endif()
    if(VZ_OS STREQUAL "posix" AND rel MATCHES "(^|/)win/")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# One static library from every source below the folder. In a build without tests (the
# benchmark and fuzz presets) a library is built only when a program links it.
function(vz_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  vz_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC vz_options ${A_DEPS} ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(NOT VZ_BUILD_TESTS AND NOT WIN32)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# One test program from every source below the folder, registered with ctest as one test: Wine
# starts slowly and linking is the dear part. Under TSan only suites whose name contains
# "Threaded" run.
function(vz_test name)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  vz_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} vz_test_main)
  set(filter "")
  if(VZ_SANITIZE MATCHES "thread")
    set(filter "--gtest_filter=*Threaded*")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${filter} --gtest_brief=1)
  # A sanitizer report fails the test at once, with the stack that led there.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VZ_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
    TIMEOUT 600)
endfunction()

# One Google Benchmark program from every source below the folder. ctest runs each benchmark
# once, briefly, so that a broken one is noticed; ./dev bench runs them for real.
function(vz_bench name)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  vz_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} vz_options benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# A libFuzzer target NAME_fuzz, with the seeds of tests/fuzz/seeds/NAME/. ctest gives it a
# short seeded run of VZ_FUZZ_RUN_SECONDS; new inputs go to the build folder's corpus, never to
# the seeds, and a crashing input to fuzz-artifacts/.
function(vz_fuzz name)
  cmake_parse_arguments(A "" "SOURCE" "LIBS" ${ARGN})
  add_executable(${name}_fuzz ${A_SOURCE})
  target_link_libraries(${name}_fuzz PRIVATE platform ${A_LIBS} vz_options)
  target_include_directories(${name}_fuzz PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  set(corpus "${CMAKE_BINARY_DIR}/fuzz-corpus/${name}")
  set(artifacts "${CMAKE_BINARY_DIR}/fuzz-artifacts")
  file(MAKE_DIRECTORY "${corpus}" "${artifacts}")
  set(seeds "${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${name}")
  set(dirs "${corpus}")
  if(IS_DIRECTORY "${seeds}")
    list(APPEND dirs "${seeds}")
  endif()
  if(NOT VZ_FUZZ_RUN_SECONDS)
    set(VZ_FUZZ_RUN_SECONDS 10)
  endif()
  add_test(NAME fuzz_${name} COMMAND ${name}_fuzz -seed=1 -max_total_time=${VZ_FUZZ_RUN_SECONDS}
           -timeout=10 -rss_limit_mb=2048 -artifact_prefix=${artifacts}/${name}- ${dirs})
  math(EXPR timeout "${VZ_FUZZ_RUN_SECONDS} * 3 + 60")
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
endfunction()
