# ctest -j starts the costliest tests first, but a build folder that has not
# run its tests yet (every CI run) has no record of what they cost, and then
# takes them in the order they were declared: a minute-long wait started last
# is a minute added to the run. The tests that take seconds say so, roughly,
# in seconds of the slower (sanitizers') build:
#   test_costs(NAME SECONDS [NAME SECONDS ...])
# Tests declared by add_test get the COST property at once. Tests found in a
# GoogleTest binary at test time (gtest_discover_tests ... PRE_TEST) do not
# exist yet when CMake runs, so theirs go in a file that ctest reads after the
# directory's discovered tests; a name not found is not an error (the
# sanitizers' builds leave some tests out). Call it after the tests are
# declared or discovered.
function(test_costs)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/test_costs.cmake")
  get_directory_property(included TEST_INCLUDE_FILES)
  if(file IN_LIST included)
    file(READ "${file}" lines)
  else()
    set(lines "")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name seconds)
    if(TEST "${name}")
      set_tests_properties("${name}" PROPERTIES COST ${seconds})
    else()
      string(APPEND lines "set_tests_properties([==[${name}]==] PROPERTIES COST ${seconds})\n")
    endif()
  endwhile()
  file(WRITE "${file}" "${lines}")
endfunction()
