# Adds every folder below ROOT that holds a CMakeLists.txt, in path order.
function(pos_add_tree root)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(dir ${l} DIRECTORY)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endforeach()
endfunction()

# A source as listed (relative to the folder being read, or absolute) as an absolute path.
function(pos_source_path out src)
  if(IS_ABSOLUTE ${src})
    set(${out} ${src} PARENT_SCOPE)
  else()
    set(${out} ${CMAKE_CURRENT_SOURCE_DIR}/${src} PARENT_SCOPE)
  endif()
endfunction()

# Checks that every listed source exists. A missing file stops the configure step: a target
# built without one of its sources would hide the gap until something fails to link or, worse,
# links without the code. Generated sources and generator expressions are taken as they are.
function(pos_existing_sources out)
  set(kept)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "^\\$<")
      list(APPEND kept ${src})
      continue()
    endif()
    pos_source_path(path ${src})
    get_source_file_property(generated ${path} GENERATED)
    if(NOT EXISTS ${path} AND NOT generated)
      message(FATAL_ERROR "missing source ${path}")
    endif()
    list(APPEND kept ${src})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# pos_library(NAME SOURCES a.cpp ... DEPS lib ... PRIVATE_DEPS lib ...): one static library
# per source folder. DEPS are the libraries its headers include (passed on to its users);
# PRIVATE_DEPS those only its .cpp files use. Headers are included as "folder/file.h" relative
# to src/. cmake/layers.txt says which folder may use which; the layer check holds every
# library's includes and dependencies to it.
function(pos_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pos_library(${name}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "pos_library(${name}) in ${CMAKE_CURRENT_SOURCE_DIR} has no sources")
  endif()
  pos_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(JOIN " " public ${ARG_DEPS})
  string(JOIN " " private ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY POS_LIBRARY_MAP "${folder}|${name}|${public}|${private}")
endfunction()

# Writes every pos_library so far as "folder|name|deps|private deps", one per line: the layer
# check reads the dependencies as CMake declared them, variables already expanded.
function(pos_write_library_map path)
  get_property(lines GLOBAL PROPERTY POS_LIBRARY_MAP)
  string(JOIN "\n" text ${lines})
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}\n" @ONLY)
endfunction()

# The objects of a test's sources, `size` to a group: each group is one generated source that
# includes its files by their path relative to the build folder, so that the same sources in
# another clone (built in the same place of it) compile to what a compiler cache already holds.
# Only the test's own .cpp files are grouped; others are compiled as they are.
function(pos_test_groups out name size)
  set(kept)
  set(batch)
  set(groups)
  foreach(src IN LISTS ARGN)
    pos_source_path(path ${src})
    get_source_file_property(generated ${path} GENERATED)
    if(NOT path MATCHES "\\.cpp$" OR generated)
      list(APPEND kept ${src})
      continue()
    endif()
    list(APPEND batch ${path})
    list(LENGTH batch n)
    if(n EQUAL size)
      string(JOIN "|" joined ${batch})
      list(APPEND groups ${joined})
      set(batch)
    endif()
  endforeach()
  if(batch)
    string(JOIN "|" joined ${batch})
    list(APPEND groups ${joined})
  endif()
  set(i 0)
  foreach(group IN LISTS groups)
    string(REPLACE "|" ";" files "${group}")
    set(text "// Generated: the sources of ${name} compiled as one object.\n")
    foreach(f IN LISTS files)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${f})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_group_${i}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
    list(APPEND kept ${unit})
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/test_costs.cmake)

# Gives the ctest test `test` the cost listed for `name` (cmake/test_costs.cmake), divided among
# `shards`: ctest starts the costliest tests first, even on a clean clone that has no timings
# of its own yet, so that the long ones do not trail after everything else.
function(pos_test_cost test name shards)
  list(FIND POS_TEST_COSTS ${name} at)
  if(at EQUAL -1)
    return()
  endif()
  math(EXPR at "${at} + 1")
  list(GET POS_TEST_COSTS ${at} seconds)
  math(EXPR seconds "${seconds} / ${shards}")
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endfunction()

# pos_test(NAME SOURCES a_test.cpp ... [ALONE b_test.cpp ...] DEPS lib ... [SHARDS n]
# [TIMEOUT s]): one GoogleTest executable, run by ctest. Its sources are compiled a few to an
# object (they share the work on the headers and templates they all use); ALONE sources keep an
# object of their own, for files whose file-local names repeat another file's of the same test.
# SHARDS n runs the executable as n ctest tests NAME_1ofN ... NAME_NofN, each the n-th part of its
# cases (GoogleTest's sharding), so that ctest runs the parts of a long test side by side.
option(POS_UNITY_TESTS "Compile the sources of a test a few to an object" ON)
function(pos_test name)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT" "SOURCES;ALONE;DEPS" ${ARGN})
  if(NOT ARG_SOURCES AND NOT ARG_ALONE)
    message(FATAL_ERROR "pos_test(${name}) in ${CMAKE_CURRENT_SOURCE_DIR} has no sources")
  endif()
  pos_existing_sources(sources ${ARG_SOURCES})
  pos_existing_sources(alone ${ARG_ALONE})
  if(POS_UNITY_TESTS)
    pos_test_groups(sources ${name} 8 ${sources})
  endif()
  add_executable(${name} ${sources} ${alone})
  # g++ 12 at -O2/-O3 takes the strings of brace-built case tables as possibly uninitialized
  # (a false positive of that release); the server's own sources keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-maybe-uninitialized)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(env "POS_SOURCE_DIR=${CMAKE_SOURCE_DIR};POS_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
    pos_test_cost(${name} ${name} 1)
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    math(EXPR part "${i} + 1")
    set(test ${name}_${part}of${ARG_SHARDS})
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}"
      TIMEOUT ${ARG_TIMEOUT})
    pos_test_cost(${test} ${name} ${ARG_SHARDS})
  endforeach()
endfunction()

# pos_bench(NAME SOURCES a_bench.cpp ... DEPS lib ...): one Google Benchmark executable.
function(pos_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "pos_bench(${name}) in ${CMAKE_CURRENT_SOURCE_DIR} has no sources")
  endif()
  pos_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/browser_test.cmake)
