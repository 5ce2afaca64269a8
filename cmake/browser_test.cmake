# pos_browser_test(NAME SCRIPT file.test.mjs): one browser test, run by ctest through node. The
# test drives Debian's Chromium against the real `pos` executable, which the harness starts in a
# temporary folder (tests/browser/harness.mjs); without node nothing is registered.
find_program(POS_NODE node)
function(pos_browser_test name)
  cmake_parse_arguments(ARG "" "SCRIPT" "" ${ARGN})
  if(NOT POS_NODE)
    message(WARNING "node not found: browser test ${name} is not registered")
    return()
  endif()
  if(NOT TARGET pos)
    message(WARNING "no pos executable: browser test ${name} is not registered")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${POS_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SCRIPT})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "POS_EXECUTABLE=$<TARGET_FILE:pos>;POS_SOURCE_DIR=${CMAKE_SOURCE_DIR};POS_ARTIFACT_DIR=${CMAKE_BINARY_DIR}/artifacts;TZ=America/Santiago"
    TIMEOUT 300
    # Each test starts its own till and browser: they are heavy for a shared machine.
    RESOURCE_LOCK pos_browser)
  pos_test_cost(${name} ${name} 1)
endfunction()
