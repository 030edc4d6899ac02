# without-gtest.cmake: configures the sources in a fresh folder as a
# machine without GoogleTest would, builds there, runs the program on the
# shipped sample, then runs the test command, which must fail. Configure
# must say LINE once; the failing test command must say it too.
#
# cmake -DSOURCE=dir -DBINARY=dir -DGENERATOR=name -DCXX=compiler
#       -DCTEST=ctest -DLINE=text -P without-gtest.cmake

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# How often text occurs in s.
function(count s text out)
  set(n 0)
  string(LENGTH "${text}" len)
  string(FIND "${s}" "${text}" at)
  while(at GREATER -1)
    math(EXPR n "${n} + 1")
    math(EXPR at "${at} + ${len}")
    string(SUBSTRING "${s}" ${at} -1 s)
    string(FIND "${s}" "${text}" at)
  endwhile()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DKELMO_WERROR=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("configure without GoogleTest failed (${rc}):\n${out}${err}")
endif()
count("${out}${err}" "${LINE}" n)
if(NOT n EQUAL 1)
  fail("configure said \"${LINE}\" ${n} times, not once:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" --parallel 2
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the build without GoogleTest failed (${rc}):\n${out}${err}")
endif()
if(EXISTS "${BINARY}/bin/kelmo_tests")
  fail("the test program was built although GoogleTest is missing")
endif()

execute_process(COMMAND "${BINARY}/bin/kelmo" "${SOURCE}/examples/sample.ent" CON
  WORKING_DIRECTORY "${BINARY}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(FIND "${out}" "=,A au $a (capital)" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  fail("the program built without GoogleTest did not annotate the sample (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND ${CTEST} --test-dir "${BINARY}" --output-on-failure
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0)
  fail("the test command passed although no tests were built:\n${out}${err}")
endif()
count("${out}${err}" "${LINE}" n)
if(n EQUAL 0)
  fail("the failing test command did not say \"${LINE}\":\n${out}${err}")
endif()
