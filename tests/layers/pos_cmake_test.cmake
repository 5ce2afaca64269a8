# Configures scratch projects with the CMake helpers: a library or test naming a source that does
# not exist, or one with no sources at all, must stop the configure step with a message saying so.
#
#   cmake -DHELPERS=<cmake/pos.cmake> -DSCRATCH=<dir> -P this
cmake_minimum_required(VERSION 3.25)

set(failures)

# Configures a project whose CMakeLists.txt ends with `body`; expects failure with `want`.
function(expect_configure_fault name body want)
  set(dir ${SCRATCH}/${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/present.cpp "int present() { return 1; }\n")
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(scratch LANGUAGES NONE)\ninclude(${HELPERS})\n${body}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The helpers' own error (its text may be wrapped), not a warning and some later failure.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  set(hit FALSE)
  if(flat MATCHES "CMake Error at [^ ]*pos\\.cmake:[0-9]+ \\(message\\): (.*)")
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 400 text)
    string(FIND "${text}" "${want}" at)
    if(at GREATER_EQUAL 0)
      set(hit TRUE)
    endif()
  endif()
  if(rc EQUAL 0 OR NOT hit)
    set(failures ${failures} "${name}: expected the configure step to fail with \"${want}\", got (rc ${rc}):\n${out}" PARENT_SCOPE)
  endif()
endfunction()

expect_configure_fault(missing_library_source
  "pos_library(scratch_lib SOURCES present.cpp gone.cpp)" "missing source")
expect_configure_fault(empty_library
  "pos_library(scratch_lib SOURCES)" "has no sources")
expect_configure_fault(missing_test_source
  "pos_test(scratch_test SOURCES gone_test.cpp)" "missing source")

file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the CMake helpers refuse missing sources and empty libraries")
