# vz_library(NAME DIR <folder under src> [DEPS lib...] [PUBLIC_LIBS ...])
# One static library from every .cpp below the folder. Sources in a folder named win/ build
# only for Windows and those in posix/ only natively; nothing else chooses by platform.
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

function(vz_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  vz_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC vz_options ${A_DEPS} ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# vz_test(NAME DIR <folder under tests> LIBS lib... [THREADED])
# One test program from every .cpp below the folder (win/ and posix/ chosen as above),
# registered with ctest as one test. Suites whose name contains "Threaded" run under TSan.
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
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VZ_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    TIMEOUT 600)
endfunction()
